// The main window of the data exchange tool: a frame with the menus File, Mode and Help, an empty tool
// bar, and exactly one page below it: the conversion-type page, or the import, export or merge page of
// the current mode. The option text of the command line (or of a settings file) chooses the first mode;
// the Mode menu and the conversion-type page change it.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <string>

#include "exchange_main.h"
#include "exchange_page_base.h"

class QAction;
class QMenu;
class QPushButton;
class QRadioButton;
class QToolBar;

namespace corvalin::exchange {

class ExchangeServices;
class ExchangeMainDialog;

// An exchange page: a widget that is also a page base.
class ExchangePage : public QWidget, public ExchangePageBase {
  Q_OBJECT
 public:
  ExchangePage(ExchangeServices& services, ExchangeMainDialog& main, const ExchangeCommandLine& options);
  // The main window the page lives in.
  ExchangeMainDialog& mainWindow() { return window_; }
  // Cancel: closes the main window, which ends the program.
  void OnCancel();

 private:
  ExchangeMainDialog& window_;
};

// Makes the page of an exchange mode (export 1, import 2, merge 6).
class ExchangePageFactory {
 public:
  virtual ~ExchangePageFactory() = default;
  // Null when the mode has no page.
  virtual ExchangePage* CreatePage(int mode, ExchangeServices& services, ExchangeMainDialog& main,
                                   const ExchangeCommandLine& options) = 0;
};

// The pages this build has.
std::unique_ptr<ExchangePageFactory> NewExchangePageFactory();

// The first page: which way to convert.
class ConversionTypePage : public QWidget {
  Q_OBJECT
 public:
  ConversionTypePage(ExchangeMainDialog& main, bool showCancel);
  void OnNext();
  void OnCancel();

 private:
  ExchangeMainDialog& main_;
  QRadioButton* toOdbc_;
  QRadioButton* fromOdbc_;
  QRadioButton* merge_;
};

class ExchangeMainDialog : public QMainWindow, public ExchangeMain {
  Q_OBJECT
 public:
  ExchangeMainDialog(ExchangeServices& services, ExchangePageFactory& pages, QWidget* parent = nullptr);
  ~ExchangeMainDialog() override;

  // Parses the argument text of the command line, which makes the first page (and in a quiet run does
  // the exchange).
  void Start(const std::string& argumentText);

  void SwitchMode(const ExchangeCommandLine& options) override;
  // A page asks for another mode: default settings of that mode.
  void OnModeRequest(int mode);
  ExchangeSettingsPage* CurrentPage() override { return pageBase_; }

  void ShowError(const std::string& caption, const std::string& text) override;
  void ShowInfo(const std::string& caption, const std::string& text) override;
  bool AskSaveSettingsPath(std::string* path) override;
  bool AskLoadSettingsPath(std::string* path) override;
  void EndProcess(int code) override;

 protected:
  // F1 in a modal dialog of the tool (Options, the column dialogs, a message box): the Help Topics
  // shortcut is blocked while such a dialog runs, so the key is taken here and opens the help.
  bool eventFilter(QObject* watched, QEvent* event) override;

 public:

  int Mode() const { return mode_; }
  QWidget* Page() const { return page_; }
  ExchangePageBase* PageBase() const { return pageBase_; }
  bool FirstLayout() const { return firstLayout_; }
  ExchangeServices& Services() { return services_; }
  QAction* Action(const char* id) const;
  QMenu* ModeMenu() const { return modeMenu_; }

 private:
  void BuildMenus();
  void SetUpMenus();
  void LayOut(const QPoint& keepCorner, bool keep);

  ExchangeServices& services_;
  ExchangePageFactory& pages_;
  QPointer<QWidget> page_;
  ExchangePageBase* pageBase_ = nullptr;
  int mode_ = kModeNone;
  bool firstLayout_ = true;
  bool modeMenuRemoved_ = false;
  QMenu* fileMenu_ = nullptr;
  QMenu* modeMenu_ = nullptr;
  QMenu* helpMenu_ = nullptr;
  QToolBar* toolBar_ = nullptr;
};

}  // namespace corvalin::exchange

namespace corvalin::exchange {

// The program: looks at the argument text once and shows either the command-line help or the main
// window, and ends when that closes.
class ExchangeApp {
 public:
  ExchangeApp(ExchangeServices& services, ExchangePageFactory& pages) : services_(services), pages_(pages) {}
  // "/?" or "-?" anywhere shows only the help dialog; otherwise the main window runs (its first page
  // made from the text; a quiet run ends the process from there) until it is closed. Always false: the
  // program then ends.
  bool InitInstance(const std::string& argumentText);

 private:
  ExchangeServices& services_;
  ExchangePageFactory& pages_;
};

}  // namespace corvalin::exchange
