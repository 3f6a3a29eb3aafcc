/*
 * Runs the two dialogs of printing a report, plus the page helpers they use. TChooseTemplate
 * offers the names given to SetTemplates, keeps the chosen one on Next, and resets a shared
 * inactivity counter on any key or mouse press it sees. TReportPreview works in steps:
 * FormActivate first copies the spool file to the preview file without control bytes, then shows
 * that copy decoded by DecodeReportPage. Print prints a clone of the shown document, and Save
 * copies the preview file's bytes to a chosen path. SetReportFonts must run before any setHtml,
 * since a default style sheet only applies to HTML set after it.
 */
#include "report_preview.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <cctype>
#include <memory>

#include "dialog_buttons.h"
#include "file_utils.h"
#include "cp1252_text.h"

namespace corvalin {

namespace {

// Shows `text` as a warning with a single OK button through the message service. FormActivate and
// SaveButtonClick call it just before returning false.
void Warn(DesktopServices& services, const QString& text) {
  services.messages->Show(text, QStringLiteral("Error"), DesktopIcon::Warning, DesktopButtons::Ok);
}

}  // namespace

// ---- TChooseTemplate ----

TChooseTemplate::TChooseTemplate(uint32_t* inactivityCounter, QWidget* parent)
    : QDialog(parent), inactivityCounter_(inactivityCounter) {
  setObjectName(QStringLiteral("TChooseTemplate"));
  setWindowTitle(QStringLiteral("Choose Report Template"));
  PromptLabel = new QLabel(QStringLiteral("Choose the Report Template to use for Report"), this);
  PromptLabel->setObjectName(QStringLiteral("PromptLabel"));
  TemplateList = new QListWidget(this);
  TemplateList->setObjectName(QStringLiteral("TemplateList"));
  NextButton = NamedButton(this, QStringLiteral("NextButton"), QStringLiteral("&Next"));
  CancelButton = NamedButton(this, QStringLiteral("CancelButton"), QStringLiteral("&Cancel"));
  NextButton->setDefault(true);
  connect(NextButton, &QPushButton::clicked, this, &TChooseTemplate::NextButtonClick);
  connect(CancelButton, &QPushButton::clicked, this, &TChooseTemplate::CancelButtonClick);
  connect(TemplateList, &QListWidget::itemDoubleClicked, this, &TChooseTemplate::NextButtonClick);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(NextButton);
  buttons->addWidget(CancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PromptLabel);
  layout->addWidget(TemplateList, 1);
  layout->addLayout(buttons);
  // Every key and mouse press counts as activity, wherever in the dialog it lands.
  installEventFilter(this);
  TemplateList->installEventFilter(this);
  // Mouse presses on the list's items arrive at its viewport, not at the list itself, so the
  // viewport needs its own filter.
  TemplateList->viewport()->installEventFilter(this);
  NextButton->installEventFilter(this);
  CancelButton->installEventFilter(this);
  resize(340, 300);
}

void TChooseTemplate::SetTemplates(const QStringList& names) {
  TemplateList->clear();
  TemplateList->addItems(names);
  // Row 0 becomes current and selected, so Next works without a click. An empty list leaves no
  // current item, and Next then does nothing.
  if (!names.isEmpty()) TemplateList->setCurrentRow(0);
}

void TChooseTemplate::NextButtonClick() {
  QListWidgetItem* item = TemplateList->currentItem();
  // A current item can be unselected (for example after a Ctrl-click), so both are checked. The
  // double-click signal also lands here, with its item argument dropped.
  if (!item || !item->isSelected()) return;
  chosen_ = item->text();
  done(kModalOk);
}

bool TChooseTemplate::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      if (inactivityCounter_) *inactivityCounter_ = 0;
      break;
    default:
      break;
  }
  // The event goes on to the base filter rather than being consumed here, so counting a press
  // never stops it.
  return QDialog::eventFilter(watched, event);
}

// ---- TReportPreview ----

TReportPreview::TReportPreview(DesktopServices& services, const QString& spoolFile, const QString& previewFile,
                               const QString& reportsFolder, QWidget* parent)
    : QDialog(parent),
      services_(services),
      spoolFile_(spoolFile),
      previewFile_(previewFile),
      reportsFolder_(reportsFolder) {
  setObjectName(QStringLiteral("TReportPreview"));
  setWindowTitle(QStringLiteral("Report Preview"));
  HTMLViewer = new QTextBrowser(this);
  HTMLViewer->setObjectName(QStringLiteral("HTMLViewer"));
  // The page is a report, not a place to browse from.
  HTMLViewer->setOpenLinks(false);
  // Fonts and the code style sheet are set before any page is loaded, because the style sheet only
  // takes effect on HTML set afterwards.
  SetReportFonts(*HTMLViewer->document());
  PrintButton = NamedButton(this, QStringLiteral("PrintButton"), QStringLiteral("Print"));
  SaveButton = NamedButton(this, QStringLiteral("SaveButton"), QStringLiteral("S&ave"));
  BackButton = NamedButton(this, QStringLiteral("BackButton"), QStringLiteral("Back"));
  FinishButton = NamedButton(this, QStringLiteral("FinishButton"), QStringLiteral("Finish"));
  connect(PrintButton, &QPushButton::clicked, this, &TReportPreview::PrintButtonClick);
  connect(SaveButton, &QPushButton::clicked, this, &TReportPreview::SaveButtonClick);
  connect(BackButton, &QPushButton::clicked, this, &TReportPreview::BackButtonClick);
  connect(FinishButton, &QPushButton::clicked, this, &TReportPreview::FinishButtonClick);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(PrintButton);
  buttons->addWidget(SaveButton);
  buttons->addStretch();
  buttons->addWidget(BackButton);
  buttons->addWidget(FinishButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(HTMLViewer, 1);
  layout->addLayout(buttons);
  resize(720, 560);
}

TReportPreview::~TReportPreview() = default;

bool TReportPreview::FormActivate() {
  // The copy routine takes C paths, so both names are converted with the local file-name encoding.
  // It reports success with 1.
  const std::string source = QFile::encodeName(spoolFile_).toStdString();
  const std::string target = QFile::encodeName(previewFile_).toStdString();
  if (CopyFileWithoutControlChars(source.c_str(), target.c_str()) != 1) {
    Warn(services_, QStringLiteral("Unable to prepare the report preview %1").arg(previewFile_));
    return false;
  }
  QFile file(previewFile_);
  if (!file.open(QIODevice::ReadOnly)) {
    Warn(services_, QStringLiteral("Unable to read the report preview %1").arg(previewFile_));
    return false;
  }
  QStringList searchPaths;
  if (!reportsFolder_.isEmpty()) searchPaths << reportsFolder_;
  // Relative image names are looked up in the reports folder first, then beside the preview file.
  searchPaths << QFileInfo(previewFile_).absolutePath();
  HTMLViewer->setSearchPaths(searchPaths);
  if (!reportsFolder_.isEmpty()) {
    HTMLViewer->document()->setMetaInformation(
        QTextDocument::DocumentUrl, QUrl::fromLocalFile(reportsFolder_ + QLatin1Char('/')).toString());
  }
  HTMLViewer->setHtml(DecodeReportPage(file.readAll()));
  return true;
}

bool TReportPreview::PrintButtonClick() {
  // A clone is printed, so the shown document stays as it was; the unique_ptr deletes the clone on
  // return.
  std::unique_ptr<QTextDocument> document(HTMLViewer->document()->clone());
  return services_.printer->Print(this, *document);
}

bool TReportPreview::SaveButtonClick() {
  const QString proposal = services_.paths->DocumentsFolder() + QStringLiteral("/Report.htm");
  const QString path = services_.files->SaveFile(this, QStringLiteral("Save Report"), proposal,
                                                 QLatin1String(kSaveFilter), QLatin1String(kSaveExtension));
  if (path.isEmpty()) return false;
  QFile source(previewFile_);
  QSaveFile target(path);
  // If the source cannot be opened, the target is never opened, and nothing appears at the chosen
  // path.
  bool done = source.open(QIODevice::ReadOnly) && target.open(QIODevice::WriteOnly);
  if (done) {
    const QByteArray bytes = source.readAll();
    // QSaveFile writes to a temporary file and replaces the chosen file only on commit. A short
    // write or a failed commit therefore leaves an existing file untouched, and without a commit
    // its destructor discards the temporary file.
    done = target.write(bytes) == bytes.size() && target.commit();
  }
  if (!done) {
    Warn(services_, QStringLiteral("Unable to save the report to %1").arg(path));
    return false;
  }
  return true;
}

// ---- Pages ----

QString DecodeReportPage(const QByteArray& bytes) {
  // Only the first 1024 bytes are searched, lowercased, so "Charset=UTF-8" is found as
  // "charset=utf-8". Only the first occurrence counts.
  const QByteArray head = bytes.left(1024).toLower();
  const int at = head.indexOf("charset=");
  if (at >= 0) {
    int p = at + 8;
    while (p < head.size() && (head[p] == '"' || head[p] == '\'' || head[p] == ' ')) ++p;
    int q = p;
    while (q < head.size() && (std::isalnum(static_cast<unsigned char>(head[q])) || head[q] == '-' || head[q] == '_' ||
                               head[q] == '.' || head[q] == ':')) {
      ++q;
    }
    const QByteArray name = head.mid(p, q - p);
    // These names fall through to the Windows-1252 decoding below. So do names the decoder does
    // not know, and pages with no charset at all.
    const bool cp1252 = name == "windows-1252" || name == "cp1252" || name == "iso-8859-1" || name == "latin1";
    if (!name.isEmpty() && !cp1252) {
      QStringDecoder decoder(name.constData());
      if (decoder.isValid()) return decoder.decode(bytes);
    }
  }
  return FromCp1252(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

void SetReportFonts(QTextDocument& document) {
  QFont font(QStringLiteral("Times New Roman"));
  font.setStyleHint(QFont::Serif);
  document.setDefaultFont(font);
  document.setDefaultStyleSheet(QStringLiteral(
      "pre, code, tt, kbd, samp { font-family: \"Courier New\", monospace; }"));
}

}  // namespace corvalin
