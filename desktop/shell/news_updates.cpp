// TCorvalinNews and TCorvalinUpdates.
#include "news_updates.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include "desktop_services.h"
#include "launching.h"

namespace corvalin {

// Links are reported through anchorClicked but never followed by the browser itself, so
// TCorvalinNews decides where each one goes.
NewsViewer::NewsViewer(QWidget* parent) : QTextBrowser(parent) {
  setOpenLinks(false);
  setOpenExternalLinks(false);
  // Text is serif by default, and code-like elements are switched to a monospace family through
  // the document's default style sheet.
  QFont font(QStringLiteral("Times New Roman"));
  font.setStyleHint(QFont::Serif);
  document()->setDefaultFont(font);
  document()->setDefaultStyleSheet(QStringLiteral("pre, code, tt, kbd, samp { font-family: \"Courier New\", monospace; }"));
}

// Nothing is fetched for the page: no style sheets or frames, and a picture is an empty pixel (no
// broken-picture mark).
QVariant NewsViewer::loadResource(int type, const QUrl& name) {
  (void)name;
  // The name is never looked at, so no file or network request is made for any resource, and every
  // picture gets the same 1×1 transparent image.
  if (type == QTextDocument::ImageResource) {
    QImage empty(1, 1, QImage::Format_ARGB32);
    empty.fill(Qt::transparent);
    return empty;
  }
  return QVariant();
}

TCorvalinNews::TCorvalinNews(DesktopServices& services, QWidget* parent) : QDialog(parent), services_(services) {
  setObjectName(QStringLiteral("CorvalinNews"));
  setWindowTitle(QStringLiteral("Corvalin News"));
  // Not modal, so the news window can stay open while the main window is used.
  setModal(false);
  htmloutput = new NewsViewer(this);
  htmloutput->setObjectName(QStringLiteral("htmloutput"));
  // Clicks reach htmloutputHotSpotClick because the viewer has link following switched off.
  connect(htmloutput, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) { htmloutputHotSpotClick(link); });
  NoteLabel = new QLabel(QStringLiteral("Click a link above to go to the news item in your web browser"), this);
  NoteLabel->setObjectName(QStringLiteral("NoteLabel"));
  OKButton = new QPushButton(QStringLiteral("&OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
  auto* bottom = new QHBoxLayout;
  // Stretch factor 1 gives the note all the spare width and keeps OK at its own size on the right.
  bottom->addWidget(NoteLabel, 1);
  bottom->addWidget(OKButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(htmloutput, 1);
  layout->addLayout(bottom);
  resize(600, 460);
}

void TCorvalinNews::LoadNews(const QString& html) {
  // LoadNews may be called again on the same window; the whole previous page is replaced.
  htmloutput->clear();
  htmloutput->setHtml(html);
}

void TCorvalinNews::htmloutputHotSpotClick(const QUrl& link) {
  // Absolute links pass unchanged. For a relative link, the slash appended to MakerWebSite() keeps
  // the site's last path segment: resolving news.html against a base ending in /site would replace
  // site, while against /site/ it gives /site/news.html.
  QUrl target = link;
  // A link relative to the page goes to the web site the page came from.
  if (target.isRelative()) target = QUrl(MakerWebSite() + QLatin1Char('/')).resolved(link);
  // The whole URL text goes to the launcher with an empty second argument and both flags false.
  LaunchAndWait(services_, target.toString(), QString(), false, false);
}

void TCorvalinNews::OKButtonClick() { close(); }

TCorvalinUpdates::TCorvalinUpdates(DesktopServices& services, QWidget* parent)
    : QDialog(parent), services_(services) {
  setObjectName(QStringLiteral("CorvalinUpdates"));
  setWindowTitle(QStringLiteral("Corvalin Updates Available"));
  // Modal, unlike the news window: input to the other windows is blocked until Get Updates or Done
  // closes it.
  setModal(true);
  HeaderLabel = new QLabel(QStringLiteral("The following updates are available for the products you have installed:"),
                           this);
  HeaderLabel->setObjectName(QStringLiteral("HeaderLabel"));
  HeaderLabel->setWordWrap(true);
  UpdatesList = new QPlainTextEdit(this);
  UpdatesList->setObjectName(QStringLiteral("UpdatesList"));
  UpdatesList->setReadOnly(true);
  // With no wrapping, each product line stays whole on one line, and long lines scroll sideways.
  UpdatesList->setLineWrapMode(QPlainTextEdit::NoWrap);
  DoneButton = new QPushButton(QStringLiteral("Done"), this);
  DoneButton->setObjectName(QStringLiteral("DoneButton"));
  // Done is not auto-default and Get Updates is the default, so Enter presses Get Updates.
  DoneButton->setAutoDefault(false);
  GetUpdateButton = new QPushButton(QStringLiteral("Get Updates"), this);
  GetUpdateButton->setObjectName(QStringLiteral("GetUpdateButton"));
  GetUpdateButton->setDefault(true);
  connect(DoneButton, &QPushButton::clicked, this, [this] { DoneButtonClick(); });
  connect(GetUpdateButton, &QPushButton::clicked, this, [this] { GetUpdateButtonClick(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(GetUpdateButton);
  buttons->addWidget(DoneButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(HeaderLabel);
  layout->addWidget(UpdatesList, 1);
  layout->addLayout(buttons);
  resize(480, 300);
}

// Each call appends one paragraph, so each product or version line takes one call.
void TCorvalinUpdates::AddLine(const QString& line) { UpdatesList->appendPlainText(line); }
void TCorvalinUpdates::Clear() { UpdatesList->clear(); }
QStringList TCorvalinUpdates::Lines() const {
  const QString text = UpdatesList->toPlainText();
  // An empty view gives an empty list, because splitting "" would give one empty line. Otherwise
  // lines come back in the order they were added, so two AddLine calls give two items.
  return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void TCorvalinUpdates::GetUpdateButtonClick() {
  // The path is handed to OpenWebPage, then the dialog closes as accepted, so a caller can tell
  // Get Updates from Done (rejected).
  OpenWebPage(services_, QStringLiteral("/download.html"));
  done(QDialog::Accepted);
}

void TCorvalinUpdates::DoneButtonClick() { done(QDialog::Rejected); }

}  // namespace corvalin
