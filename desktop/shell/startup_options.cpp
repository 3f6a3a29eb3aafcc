// TDBStartupOptionsForm and TFormsAd.
#include "startup_options.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "db_info.h"
#include "desktop_services.h"
#include "launching.h"
#include "cp1252_text.h"

namespace corvalin {

// The list order is the stored numbering: LoadOptions selects the row numbered by the record's
// startupOption, and SaveOptions writes the current row back. Reordering or inserting texts
// therefore changes which choice an existing record names.
const char* const TDBStartupOptionsForm::kStartupOptions[kStartupOptionCount] = {
    "Return to last position",
    "Show First Record in List view ",
    "Show Last Record in List view",
    "Show Last Edited Record in List view",
    "Create New Record ",
    "Edit First Record in List View ",
    "Edit Last Record in List View",
    "Edit Last Edited Record in List View",
    "Edit First Record in List View Or Create if None exist",
    "Edit Last Record In List View Or Create if None exist",
    "Edit Last Edited Record in List View or Create if None exist",
};

// The dialog has two parts. The "Starting View" box holds the two radio buttons, with the view
// list in a column beside them, and the start-up option list sits below with OK at the bottom. The
// view list and its label are built hidden and only appear through StartingViewListClick.
TDBStartupOptionsForm::TDBStartupOptionsForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("DBStartupOptionsForm"));
  setWindowTitle(QStringLiteral("Database Startup Options"));
  setModal(true);

  auto* startingView = new QGroupBox(QStringLiteral("Starting View"), this);
  startingView->setObjectName(QStringLiteral("StartingViewGroup"));
  StartingViewList = new QGroupBox(QStringLiteral("Choose Option"), startingView);
  StartingViewList->setObjectName(QStringLiteral("StartingViewList"));
  RecallLastView = new QRadioButton(QStringLiteral("Recall Last View Selected"), StartingViewList);
  ChooseSpecificView = new QRadioButton(QStringLiteral("Choose Specific View"), StartingViewList);
  // The group gives the radios ids 0 and 1, and StartingViewIndex and SetStartingViewIndex work in
  // these ids. The group is exclusive, so at most one radio is checked. When none is checked,
  // checkedId reports -1.
  startingViewGroup_ = new QButtonGroup(this);
  startingViewGroup_->addButton(RecallLastView, 0);
  startingViewGroup_->addButton(ChooseSpecificView, 1);
  auto* radios = new QVBoxLayout(StartingViewList);
  radios->addWidget(RecallLastView);
  radios->addWidget(ChooseSpecificView);
  radios->addStretch();
  // A click on either radio runs the visibility rule again, so the view list follows the choice at
  // once.
  connect(startingViewGroup_, &QButtonGroup::idClicked, this, [this] { StartingViewListClick(); });

  ChooseViewLabel = new QLabel(QStringLiteral("Choose View"), startingView);
  ChooseViewLabel->setObjectName(QStringLiteral("ChooseViewLabel"));
  ChooseViewList = new QListWidget(startingView);
  ChooseViewList->setObjectName(QStringLiteral("ChooseViewList"));
  ChooseViewList->setFixedHeight(110);
  ChooseViewLabel->setBuddy(ChooseViewList);
  auto* viewColumn = new QVBoxLayout;
  viewColumn->addWidget(ChooseViewLabel);
  viewColumn->addWidget(ChooseViewList);
  auto* viewRow = new QHBoxLayout(startingView);
  // Both columns get stretch factor 1, so they share the box's width equally.
  viewRow->addWidget(StartingViewList, 1);
  viewRow->addLayout(viewColumn, 1);
  // Both start hidden; LoadOptions calls StartingViewListClick to set their visibility from the
  // loaded record.
  ChooseViewLabel->hide();
  ChooseViewList->hide();

  auto* startupGroup = new QGroupBox(QStringLiteral("Choose Startup Option"), this);
  startupGroup->setObjectName(QStringLiteral("StartupOptionGroup"));
  StartupOptionList = new QListWidget(startupGroup);
  StartupOptionList->setObjectName(QStringLiteral("StartupOptionList"));
  // The minimum height below adds up the first row's height for all 11 rows, both frame edges and
  // 4 more pixels. For example, with 18-pixel rows and a 1-pixel frame the list is at least 18*11
  // + 2 + 4 = 204 pixels high.
  for (const char* text : kStartupOptions) StartupOptionList->addItem(QLatin1String(text));
  // Every option in sight without scrolling.
  StartupOptionList->setMinimumHeight(StartupOptionList->sizeHintForRow(0) * kStartupOptionCount +
                                      2 * StartupOptionList->frameWidth() + 4);
  auto* startupLayout = new QVBoxLayout(startupGroup);
  startupLayout->addWidget(StartupOptionList);

  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  // As the default button, OK is what Enter in the dialog presses, so Enter also saves through
  // OKClick.
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, [this] { OKClick(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKButton);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(startingView);
  // Stretch 1 here gives any extra dialog height to the start-up option list, while the
  // starting-view box keeps its natural height.
  layout->addWidget(startupGroup, 1);
  layout->addLayout(buttons);
  resize(460, 440);
}

int TDBStartupOptionsForm::StartingViewIndex() const { return startingViewGroup_->checkedId(); }

// Only ids 0 and 1 have buttons. Any other index finds no button and leaves the radios as they
// are.
void TDBStartupOptionsForm::SetStartingViewIndex(int index) {
  if (QAbstractButton* button = startingViewGroup_->button(index)) button->setChecked(true);
}

// Only a pointer to the record is kept, and SaveOptions later writes through it, so the record
// must outlive the dialog's OK. The view names read are capped at kViewCount whatever viewCount
// claims. Each load starts with Changed() false.
void TDBStartupOptionsForm::LoadOptions(DbInfoRecord& info) {
  info_ = &info;
  changed_ = false;
  ChooseViewList->clear();
  const uint32_t views = std::min<uint32_t>(info.viewCount, kViewCount);
  for (uint32_t i = 0; i < views; ++i) {
    const ViewDefinition& view = info.views[i];
    ChooseViewList->addItem(FromCp1252Field(view.name));
  }
  // The byte is read as signed, so a stored 0xFF becomes -1, which means "recall last view"; any
  // other value checks "Choose Specific View". For example, startView 1 with three views selects
  // row 1. startView 5 with three views selects no row.
  const int startView = static_cast<int8_t>(info.startView);
  if (startView == -1) {
    SetStartingViewIndex(0);
  } else {
    SetStartingViewIndex(1);
    ChooseViewList->setCurrentRow(startView < ChooseViewList->count() ? startView : -1);
  }
  // Checking a radio from code emits no click, so the visibility rule is applied here by hand.
  StartingViewListClick();
  // This is also read as signed. A value outside 0..10, such as 0xFF (-1) or 11, leaves no option
  // selected. A value of 5 selects "Edit First Record in List View".
  const int option = static_cast<int8_t>(info.startupOption);
  StartupOptionList->setCurrentRow(option >= 0 && option < kStartupOptionCount ? option : -1);
}

// Only id 1 shows the view list; id 0 and -1 (nothing checked) hide it.
void TDBStartupOptionsForm::StartingViewListClick() {
  const bool specific = StartingViewIndex() == 1;
  ChooseViewLabel->setVisible(specific);
  ChooseViewList->setVisible(specific);
}

// Without a prior LoadOptions there is no record, and nothing is written. Any radio state other
// than 0, including none checked, takes the view from the list. A row that is current but not
// selected counts as no choice and is stored as -1 (0xFF).
void TDBStartupOptionsForm::SaveOptions() {
  if (!info_) return;
  int startView = -1;
  if (StartingViewIndex() != 0) {
    QListWidgetItem* current = ChooseViewList->currentItem();
    startView = current && current->isSelected() ? ChooseViewList->currentRow() : -1;
  }
  // When no row is current this is -1, and it is stored as 0xFF.
  const int option = StartupOptionList->currentRow();
  // Each field is compared through the same signed reading used by LoadOptions, so only a value
  // that really differs is written and sets changed_. For example, a stored 0xFF with "Recall"
  // still checked compares -1 with -1 and changes nothing.
  if (static_cast<int8_t>(info_->startView) != startView) {
    info_->startView = static_cast<uint8_t>(startView);
    changed_ = true;
  }
  if (static_cast<int8_t>(info_->startupOption) != option) {
    info_->startupOption = static_cast<uint8_t>(option);
    changed_ = true;
  }
}

// The record is written before the dialog closes, so a caller that sees the accepted result
// already finds the record and Changed() up to date.
void TDBStartupOptionsForm::OKClick() {
  SaveOptions();
  done(QDialog::Accepted);
}

// ---- TFormsAd ----

namespace {

// The picture across the top of the forms dialog.
QPixmap FormsBanner(const QSize& size) {
  // The pixmap starts with undefined contents; the fillRect below covers all of it with a
  // left-to-right gradient across the full width.
  QPixmap pixmap(size);
  QPainter painter(&pixmap);
  QLinearGradient gradient(0, 0, size.width(), 0);
  gradient.setColorAt(0, QColor(0x1f, 0x4e, 0x79));
  gradient.setColorAt(1, QColor(0x5b, 0x9b, 0xd5));
  painter.fillRect(pixmap.rect(), gradient);
  // A sketch of a form: a page with fields.
  painter.setRenderHint(QPainter::Antialiasing);
  // The page is 48 pixels wide at x 16, with 10 pixels above and below. A 70-pixel banner gives a
  // page 50 pixels high, from y 10 to 59.
  const QRect page(16, 10, 48, size.height() - 20);
  painter.setBrush(Qt::white);
  painter.setPen(QPen(QColor(0x0d, 0x2a, 0x45), 1));
  painter.drawRoundedRect(page, 3, 3);
  painter.setBrush(QColor(0xd9, 0xe7, 0xf5));
  // The bars are 11 pixels apart, starting 8 below the page top, and each must end above the page
  // bottom. For the 70-pixel banner the bars start at y 18, 29, 40 and 51. The next one, at 62,
  // would end at 68, past 59, so four bars are drawn.
  for (int y = page.top() + 8; y + 6 < page.bottom(); y += 11) painter.drawRect(page.left() + 6, y, 36, 6);
  QFont font = painter.font();
  font.setPointSize(16);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  // The title starts at x 80, right of the page sketch, leaves 10 pixels at the right edge, and is
  // centred vertically.
  painter.drawText(QRect(80, 0, size.width() - 90, size.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("Corvalin Forms"));
  return pixmap;
}

}  // namespace

// services_ is a reference, so the services must outlive the dialog; LearnMoreClick uses them.
TFormsAd::TFormsAd(DesktopServices& services, QWidget* parent) : QDialog(parent), services_(services) {
  setObjectName(QStringLiteral("FormsAd"));
  setWindowTitle(QStringLiteral("Corvalin Forms Not Installed"));
  setModal(true);

  Picture = new QLabel(this);
  Picture->setObjectName(QStringLiteral("Picture"));
  // The banner is drawn 460 pixels wide to match the dialog's starting width. The label's height
  // is fixed to the banner's 70 pixels.
  Picture->setPixmap(FormsBanner(QSize(460, 70)));
  Picture->setFixedHeight(70);

  // Each text label gets a name so it can be found with findChild, and it wraps so long captions
  // fit the dialog's width.
  auto text = [this](const char* name, const QString& caption) {
    auto* label = new QLabel(caption, this);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    return label;
  };
  QLabel* about = text("AboutText",
                       QStringLiteral("Corvalin Forms is an add-on program that lets you create custom forms for your "
                                      "data entry.  Multiple Forms can be linked together to create wizard-like "
                                      "questionairres for your database, and you can drag and drop items anywhere "
                                      "on the form.  "));
  QLabel* editions = text("EditionsText",
                          QStringLiteral("Corvalin Forms comes with the Professional and Enterprise editions of "
                                         "Corvalin Desktop."));
  QLabel* upgrade = text("UpgradeText",
                         QStringLiteral("If you have another edition, you can upgrade at a reduced price from our web "
                                        "site."));

  OKButton = new QPushButton(QStringLiteral("&OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setDefault(true);
  LearnMore = new QPushButton(QStringLiteral("Learn more about Corvalin Forms.."), this);
  LearnMore->setObjectName(QStringLiteral("LearnMore"));
  connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
  connect(LearnMore, &QPushButton::clicked, this, [this] { LearnMoreClick(); });

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(LearnMore);
  buttons->addStretch();
  buttons->addWidget(OKButton);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(12, 8, 12, 12);
  body->addWidget(about);
  body->addWidget(editions);
  body->addWidget(upgrade);
  body->addStretch();
  body->addLayout(buttons);
  auto* layout = new QVBoxLayout(this);
  // The outer layout has no margins, so the banner reaches the dialog's edges; the body layout
  // carries the margins for the text and buttons.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Picture);
  layout->addLayout(body, 1);
  resize(460, 300);
}

void TFormsAd::OKButtonClick() { done(QDialog::Accepted); }

// The page is opened before the dialog closes. Both buttons end with Accepted, so the result alone
// does not tell which one was pressed.
void TFormsAd::LearnMoreClick() {
  OpenWebPage(services_, QStringLiteral("/forms"));
  done(QDialog::Accepted);
}

}  // namespace corvalin
