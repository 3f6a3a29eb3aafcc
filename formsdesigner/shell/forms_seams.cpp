#include "forms_seams.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QLabel>

#include "forms_form.h"
#include "cp1252_text.h"

// The forms file's slot table shares its name with Qt's keyword macro.
#undef slots
#include "forms_file.h"

namespace corvalin {
namespace designer {

// ---- DesignWindow ----

DesignWindow::DesignWindow(TFormsForm& owner) : DesignWindow(owner, true) {}

// With placeholder false no label is made, so LoadForm only sets the index and selection.
// WA_DeleteOnClose makes Qt delete a closed window.
DesignWindow::DesignWindow(TFormsForm& owner, bool placeholder) : owner_(owner) {
  setObjectName(QStringLiteral("EditForm"));
  setAttribute(Qt::WA_DeleteOnClose);
  if (!placeholder) return;
  label_ = new QLabel(this);
  label_->setObjectName(QStringLiteral("FormLabel"));
  label_->setAlignment(Qt::AlignCenter);
  label_->setAutoFillBackground(true);
  setWidget(label_);
  resize(340, 360);
}

DesignWindow::~DesignWindow() {
  // A window taken down without closing still leaves the list.
  if (owner_.Program().windows.contains(this)) owner_.DesignWindowClosed(this);
}

// The index and selection are set before the record is checked, so an index with no record still
// becomes the window's index.
void DesignWindow::LoadForm(int n) {
  formIndex_ = n;
  selectedItem_ = -1;
  const FormRecord* form = owner_.Program().forms->GetForm(n);
  if (!form || !label_) return;
  const QString name = FromCp1252Field(form->formName);
  setWindowTitle(name);
  QPalette palette = label_->palette();
  palette.setColor(QPalette::Window, QColor(form->formColor[0], form->formColor[1], form->formColor[2]));
  label_->setPalette(palette);
  label_->setText(name);
  const float scale = owner_.Program().designScale;
  // At the default scale 2.0, a 160 by 160 form gives 336 by 356; the cast truncates the scaled
  // size.
  resize(static_cast<int>(form->formWidth * scale) + 16, static_cast<int>(form->formHeight * scale) + 36);
}

void DesignWindow::EnterPlaceMode(int itemType) { calls << QStringLiteral("place %1").arg(itemType); }
void DesignWindow::DeleteSelectedItem() { calls << QStringLiteral("delete"); }
void DesignWindow::CutItem() { calls << QStringLiteral("cut"); }
void DesignWindow::CopyItem() { calls << QStringLiteral("copy"); }
void DesignWindow::PasteItem() { calls << QStringLiteral("paste"); }
void DesignWindow::Redraw() {
  calls << QStringLiteral("redraw");
  update();
}

// Nothing is sent to the panel when formIndex_ names no record, such as -1 before LoadForm.
void DesignWindow::ShowSelectionDetails() {
  if (FormRecord* form = owner_.Program().forms->GetForm(formIndex_))
    owner_.Tools().ShowDetails(form, selectedItem_, this, formIndex_);
}

// The base class settles acceptance first; the owner hears only of a close that was accepted.
void DesignWindow::closeEvent(QCloseEvent* event) {
  QMdiSubWindow::closeEvent(event);
  if (event->isAccepted()) owner_.DesignWindowClosed(this);
}

ColourChooser QtColourChooser() {
  // getColor gives an invalid colour on cancel, which leaves `colour` unchanged.
  return [](QWidget* parent, QColor& colour) {
    const QColor chosen = QColorDialog::getColor(colour, parent);
    if (!chosen.isValid()) return false;
    colour = chosen;
    return true;
  };
}

// ---- Placeholders ----

void PlaceholderToolWindows::ShowDetails(FormRecord*, int item, DesignWindow* window, int formIndex) {
  // The window is kept so that PanelWindow names the window the panel serves.
  panelWindow = window;
  calls << QStringLiteral("details %1 of form %2").arg(item).arg(formIndex);
}

void PlaceholderToolWindows::SetBrowserVisible(bool visible) {
  browser = visible;
  calls << (visible ? QStringLiteral("show browser") : QStringLiteral("hide browser"));
}

void PlaceholderToolWindows::SetItemListWindow(DesignWindow* window) {
  itemListWindow = window;
  calls << (window ? QStringLiteral("item list of form %1").arg(window->FormIndex()) : QStringLiteral("item list of none"));
}

void PlaceholderToolWindows::SetItemListVisible(bool visible) {
  itemList = visible;
  calls << (visible ? QStringLiteral("show item list") : QStringLiteral("hide item list"));
}

void PlaceholderToolWindows::SetPreviewWindow(DesignWindow* window) {
  previewWindow = window;
  calls << (window ? QStringLiteral("preview of form %1").arg(window->FormIndex()) : QStringLiteral("preview of none"));
}

void PlaceholderToolWindows::SetPreviewVisible(bool visible) {
  preview = visible;
  calls << (visible ? QStringLiteral("show preview") : QStringLiteral("hide preview"));
}

bool PlaceholderDialogs::RunWelcome() {
  calls << QStringLiteral("welcome");
  return welcomeWizard;
}

int PlaceholderDialogs::RunChooseForm(int* index) {
  // *index is written even when the result is cancel, so index must not be null.
  calls << QStringLiteral("choose form");
  *index = chooseIndex;
  return chooseResult;
}

bool PlaceholderDialogs::RunCopyForm(CopyChoice& choice) {
  calls << QStringLiteral("copy form");
  // With no scripted answer the dialog counts as cancelled.
  return copyAnswer ? copyAnswer(choice) : false;
}

bool PlaceholderDialogs::RunPreferences() {
  calls << QStringLiteral("preferences");
  return preferencesOk;
}

}  // namespace designer
}  // namespace corvalin
