// The designer's tool windows besides the property panel: the form browser "Form Browser"
// (TFormBrowser), the item list "Select Item" (TSelectItemForm), the device preview settings "Platform
// Preview Settings" (TPlatformPreviewSettings) with its "Device Resolution Hints" (TDeviceResolutionHints).
//
// DesignerToolWindows is the program's FormsToolWindows. The panel and these windows stand in docks of
// the main window, beside the work area of the design windows, never over it: on the first start the
// browser and the item list at the left, the panel and the preview settings at the right. The user
// may move, float and close them; where they stand is kept in the registry when the main window closes
// and taken up again at the next start (a floating window that would lie off the screens is put back
// on the main window's screen).
#pragma once

#include <QDialog>
#include <QDockWidget>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "forms_seams.h"

class QCheckBox;
class QComboBox;

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace corvalin {

struct FormRecord;

namespace designer {

class TDetailsForm;
class TEditForm;
class TFormsForm;

class TFormBrowser : public QWidget {
  Q_OBJECT

 public:
  explicit TFormBrowser(TFormsForm& main);
  void RefreshList();
  void UpdateArrows();
  void OpenClick();
  void NewClick();
  void DeleteClick();
  void MoveFormUpClick();
  void MoveFormDownClick();

  QListWidget* FormsList = nullptr;
  QPushButton *OpenButton = nullptr, *NewButton = nullptr, *DeleteButton = nullptr;
  QToolButton *MoveFormUp = nullptr, *MoveFormDown = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  int ChosenIndex() const;
  // The chosen form one place down (or up) in the forms file; nothing at the end of the list.
  void MoveChosenForm(bool down);
  TFormsForm& main_;
  std::vector<int> indices_;  // the form index of each entry
};

class TSelectItemForm : public QWidget {
  Q_OBJECT

 public:
  explicit TSelectItemForm(TFormsForm& main);
  void ShowItemsOf(DesignWindow* window);
  // Exchanges items a and b of the shown form: the design window is rebuilt, its selection follows the
  // item it was on, and "Set Focus to Control" targets naming either follow their item.
  void SwapItems(int a, int b);
  void ItemsListClick();
  void ItemsListDoubleClick();
  void MoveFormUpClick();
  void MoveFormDownClick();
  TEditForm* Window() const;
  // The design window whose items are listed (null: none).
  DesignWindow* Shown() const { return window_.data(); }

  QListWidget* ItemsList = nullptr;
  QToolButton *MoveFormUp = nullptr, *MoveFormDown = nullptr;

 private:
  TFormsForm& main_;
  QPointer<DesignWindow> window_;
};

class TDeviceResolutionHints : public QDialog {
  Q_OBJECT

 public:
  explicit TDeviceResolutionHints(QWidget* parent = nullptr);
  void ShowHintsFor(int platform);
  QPlainTextEdit* Hints[4] = {};
};

class TPlatformPreviewSettings : public QWidget {
  Q_OBJECT

 public:
  explicit TPlatformPreviewSettings(TFormsForm& main);
  void ShowSettingsOf(DesignWindow* window);
  // The design window whose settings are shown (null: none).
  DesignWindow* Shown() const { return shown_.data(); }
  void PlatformPreviewChange();
  void DeviceResolutionChange();
  void SelectResolution(int width, int height);
  // Copies the shown values into the current design window and rebuilds it.
  void ApplyPreviewSettings();
  void HintsClick();

  QComboBox* PlatformPreview = nullptr;
  QLabel* HintsLink = nullptr;
  QCheckBox* UseScaling = nullptr;
  QLabel* ScaleFactorLabel = nullptr;
  QComboBox* ScaleFactor = nullptr;
  QComboBox* DeviceResolution = nullptr;
  QLabel *WidthLabel = nullptr, *HeightLabel = nullptr;
  QLineEdit *ValueWidth = nullptr, *ValueHeight = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FillResolutions(int platform);
  void SetBoxesShown(bool shown);
  TFormsForm& main_;
  QPointer<DesignWindow> shown_;
  bool filling_ = false;
};

// A tool window's dock: closing it tells its owner (the View entries follow).
class ToolDock : public QDockWidget {
  Q_OBJECT

 public:
  ToolDock(const QString& title, const char* name, QWidget* content, TFormsForm& main);
  std::function<void()> onClosed;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  TFormsForm& main_;
};

class DesignerToolWindows : public FormsToolWindows {
 public:
  DesignerToolWindows() = default;
  ~DesignerToolWindows() override;
  // Makes the panel (in a dock of the main window) and the tool windows, once the main window exists.
  void Attach(TFormsForm& main);
  // A floating tool window that lies off every screen is put back on the main window's screen.
  void KeepFloatingDocksOnScreen();
  // On the first start, the sizes of the docks once all of them show.
  void SizeFirstPlaces();
  TDetailsForm* Panel() const { return panel_; }
  QDockWidget* PanelDock() const { return dock_; }
  QDockWidget* BrowserDock() const { return browserDock_; }
  QDockWidget* ItemListDock() const { return itemListDock_; }
  QDockWidget* PreviewDock() const { return previewDock_; }
  TFormBrowser* Browser() const { return browser_; }
  TSelectItemForm* ItemList() const { return itemList_; }
  TPlatformPreviewSettings* Preview() const { return preview_; }

  void ShowDetails(FormRecord* form, int item, DesignWindow* window, int formIndex) override;
  void ClearPanel() override;
  DesignWindow* PanelWindow() const override;
  void RefreshLayoutValues() override;
  void SetDetailsVisible(bool visible) override;
  bool DetailsVisible() const override { return detailsShown_; }
  void RefreshBrowser() override;
  void SetBrowserVisible(bool visible) override;
  bool BrowserVisible() const override { return browserShown_; }
  void SetItemListWindow(DesignWindow* window) override;
  DesignWindow* ItemListWindow() const override { return itemList_ ? itemList_->Shown() : nullptr; }
  void SetItemListVisible(bool visible) override;
  bool ItemListVisible() const override { return itemListShown_; }
  void SetPreviewWindow(DesignWindow* window) override;
  DesignWindow* PreviewWindow() const override { return preview_ ? preview_->Shown() : nullptr; }
  void SetPreviewVisible(bool visible) override;
  bool PreviewVisible() const override { return previewShown_; }

 private:
  TFormsForm* main_ = nullptr;
  TDetailsForm* panel_ = nullptr;
  ToolDock* dock_ = nullptr;
  TFormBrowser* browser_ = nullptr;
  TSelectItemForm* itemList_ = nullptr;
  TPlatformPreviewSettings* preview_ = nullptr;
  ToolDock *browserDock_ = nullptr, *itemListDock_ = nullptr, *previewDock_ = nullptr;
  bool firstPlaces_ = true;
  bool detailsShown_ = false, browserShown_ = false, itemListShown_ = false, previewShown_ = false;
};

}  // namespace designer
}  // namespace corvalin
