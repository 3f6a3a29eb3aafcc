/*
 * Builds the about dialog in its constructor: an icon beside a column of texts, with a centred OK
 * button below, and the two link labels and the button connected to their handlers. Both link
 * handlers go through OpenLink, which passes the address to the launcher and reports a failed
 * launch in an error message. OK ends the dialog with the modal OK result.
 */
#include "about_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "desktop_services.h"
#include "desktop_state.h"

namespace corvalin {
namespace designer {

const char* const kFormsWebSite = "http://www.breviksoftware.com";

namespace {

// The whole text is one anchor whose target is a placeholder. The target is never read, because
// linkActivated goes to a handler that opens its own address. The text is HTML-escaped, so
// characters such as & or < in it show as written.
QLabel* Link(QDialog* owner, const char* name, const QString& text) {
  auto* label = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(text.toHtmlEscaped()), owner);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  label->setCursor(Qt::PointingHandCursor);
  return label;
}

}  // namespace

TAboutBox::TAboutBox(DesktopServices& services, QWidget* parent) : QDialog(parent), services_(services) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("About"));
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(48, 48));
  ProductName = new QLabel(QStringLiteral("Corvalin Forms Desktop"), this);
  ProductName->setObjectName(QStringLiteral("ProductName"));
  QFont big = ProductName->font();
  big.setPointSizeF(big.pointSizeF() * 1.4);
  big.setBold(true);
  ProductName->setFont(big);
  Version = new QLabel(QStringLiteral("V4.00 Build 5"), this);
  Version->setObjectName(QStringLiteral("Version"));
  WebSiteLink = Link(this, "WebSiteLink", QString::fromLatin1(kFormsWebSite));
  AppletsLink = Link(this, "AppletsLink", QStringLiteral("Free add-on applets"));
  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setDefault(true);

  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->addWidget(ProductName);
  texts->addWidget(Version);
  texts->addSpacing(8);
  texts->addWidget(WebSiteLink);
  texts->addWidget(AppletsLink);
  top->addLayout(texts, 1);
  layout->addLayout(top);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OKButton);
  buttons->addStretch(1);
  layout->addLayout(buttons);

  connect(WebSiteLink, &QLabel::linkActivated, this, &TAboutBox::WebSiteClick);
  connect(AppletsLink, &QLabel::linkActivated, this, &TAboutBox::AppletsClick);
  connect(OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);
}

// The completion callback reaches the services through a reference to the services object itself,
// not through this, so it never touches the dialog. Only a failed launch shows anything; a
// successful one stays silent.
void TAboutBox::OpenLink(const QString& address) {
  DesktopServices& services = services_;
  services.launcher->Open(address, nullptr, [&services](bool opened) {
    if (!opened) {
      services.messages->Show(QStringLiteral("Could Not Launch Command"), QStringLiteral("Error"), DesktopIcon::Error,
                              DesktopButtons::Ok);
    }
  });
}

void TAboutBox::WebSiteClick() { OpenLink(QString::fromLatin1(kFormsWebSite)); }
void TAboutBox::AppletsClick() { OpenLink(AppletGalleryUrl()); }
// done(kModalOk) closes the dialog with the same result code the program's other modal dialogs
// compare against.
void TAboutBox::OKButtonClick() { done(kModalOk); }

}  // namespace designer
}  // namespace corvalin
