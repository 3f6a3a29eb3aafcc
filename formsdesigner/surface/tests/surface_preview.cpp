// A look at the design surface (for screenshots), not a test: the designer's main window on a sample
// database in a scratch folder, with one form holding every item type, on the preview platform given
// as the first argument (0 Windows Desktop, 1 Palm OS, 2 Pocket PC, 3 Smartphone), with the property
// panel showing the item of the second argument (-1: the form) on the page of the third.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QScreen>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "desktop_services.h"
#include "details_panel.h"
#include "tool_windows.h"
#include "designer_host.h"
#include "edit_form.h"
#include "form_wizard.h"
#include "designer_dialogs.h"
#include "wizard_build.h"
#include "engine_context.h"
#include "forms_form.h"
#include "handheld_users.h"
#include "sample_database.h"

#undef slots
#include "forms_file.h"

using namespace corvalin;
using namespace corvalin::designer;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int platform = argc > 1 ? std::atoi(argv[1]) : 0;  // (or "page4", "tabbed": see below)
  QTemporaryDir dir;
  qputenv("CORVALIN_REGISTRY", QFile::encodeName(dir.filePath(QStringLiteral("registry"))));
  SetEngineProfile(FormsDesignerProfile());
  DesignerEngineHost host;
  SetEngineHost(&host);
  const QString path = dir.filePath(QStringLiteral("Contacts.PDB"));
  CreateSampleDatabase(QFile::encodeName(path).constData());
  QtDesktopServices services;
  DesignerToolWindows tools;
  PlaceholderDialogs dialogs;
  TFormsForm main(services.Services(), tools, dialogs, {}, MakeEditForm);
  tools.Attach(main);
  // As the program shows it: the screen's free area.
  if (QScreen* screen = QGuiApplication::primaryScreen()) main.setGeometry(screen->availableGeometry());
  main.show();
  main.OpenDatabase(path);
  // "page4": the wizard's options page; "tabbed": a tabbed set of every field made by the wizard.
  const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
  // "chooser", "copy", "preferences", "welcome", "hints": that dialog, shown as the user sees it.
  QDialog* dialog = nullptr;
  if (mode == "chooser") {
    main.CreateNewForm();
    main.CopyFormHere(QStringLiteral("Second Form"));
    dialog = new TSelectForm(main);
  } else if (mode == "copy") {
    auto* copy = new TCopyNameForm(main);
    copy->SelectDB->button(1)->click();
    dialog = copy;
  } else if (mode == "preferences") {
    dialog = new TPreferencesForm(main.Services(), &main);
  } else if (mode == "welcome") {
    dialog = new TEditStart(main.Services(), &main);
  } else if (mode == "hints") {
    auto* hints = new TDeviceResolutionHints(&main);
    hints->ShowHintsFor(argc > 2 ? std::atoi(argv[2]) : 0);
    dialog = hints;
  }
  if (dialog) {
    dialog->show();
    return app.exec();
  }
  if (mode == "page4") {
    auto* page = new TCreateFormWizardOptions(main.Services(), main.Program().chooseColour, &main);
    static WizardFields fields = WizardFields::ByHand();
    fields.selected.fill(1);
    page->Prepare(fields, *main.Program().layout);
    page->FormSizeList->setCurrentIndex(0);
    page->FormHeightEdit->setText(QStringLiteral("160"));
    page->FormWidthEdit->setText(QStringLiteral("160"));
    page->show();
    return app.exec();
  }
  if (mode == "tabbed") {
    WizardFields fields = WizardFields::ByHand();
    fields.selected.fill(1);
    WizardOptions options;
    options.width = 160;
    options.height = 160;
    options.nameBase = "Contact";
    options.titleBase = "Contact";
    const WizardResult made = BuildWizardForms(*main.Program().forms, fields, options, *main.Program().layout);
    main.OpenDesignWindow(made.formToOpen);
    return app.exec();
  }
  // "three": three 240 x 320 forms of the file, opened one after the other.
  if (mode == "three") {
    for (int k = 0; k < 3; ++k) {
      FormRecord form;
      std::snprintf(form.formName, sizeof form.formName, "Large %d", k + 1);
      form.formInUse = 1;
      form.formWidth = 240;
      form.formHeight = 320;
      main.Program().forms->AddForm(form);
    }
    main.Tools().RefreshBrowser();
    for (int k = 0; k < 3; ++k) main.OpenDesignWindow(k);
    return app.exec();
  }
  main.CreateNewForm();
  auto* window = static_cast<TEditForm*>(main.CurrentWindow());
  FormRecord* form = window->Form();
  form->formWidth = 240;
  form->formHeight = 300;
  window->BuildForm();
  struct Place {
    int type, x, y, field;
  } places[] = {{5, 4, 30, 0},  {4, 52, 30, 0},   {2, 4, 46, 1},   {3, 120, 46, 4},  {1, 4, 62, -1},
                {6, 60, 62, 1}, {9, 130, 62, -1}, {11, 180, 62, -1}, {10, 8, 100, -1}, {8, 4, 230, -1}};
  for (const Place& p : places) {
    window->AddItem(p.type, p.x, p.y);
    FormItem& item = form->items[form->itemCount - 1];
    item.dataField = static_cast<int16_t>(p.field);
    item.dataSourceIndex = static_cast<int16_t>(p.field);
    window->RefreshItem(form->itemCount - 1);
  }
  // A rectangle shape around the check box and a South tab.
  window->AddItem(8, 118, 44);
  FormItem& frame = form->items[form->itemCount - 1];
  frame.captionSource = 1;
  frame.width = 182;
  frame.height = 59;
  window->Preview().platform = platform;
  window->Preview().width = platform == 3 ? 176 : platform == 2 ? 240 : platform == 1 ? 160 : 240;
  window->Preview().height = platform == 3 ? 220 : platform == 2 ? 320 : platform == 1 ? 160 : 300;
  window->ApplyPreview();
  // The item shown in the panel (second argument; -1 the form), and the panel's page (third).
  const int selected = argc > 2 ? std::atoi(argv[2]) : 1;
  window->SelectItem(selected);
  window->PlaceHandles(selected);
  if (argc > 3) tools.Panel()->PageControl1->setCurrentIndex(std::atoi(argv[3]));
  return app.exec();
}
