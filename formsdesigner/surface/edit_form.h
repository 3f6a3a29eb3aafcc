// TEditForm, the design window of one form: an MDI child of the designer's main window that shows the form
// at the design scale with one proxy control per item (real widgets, each carrying its item's itemId as
// the "tag" property), paints grid dots, device guide lines, shapes, the frames of images and picture
// buttons, and lets the user place, select, drag, resize, nudge, cut, copy, paste and delete items. Every
// change goes straight into the form record of the forms file in memory and marks the file modified.
//
// Pixel rectangles are form units times the program's design scale, truncated; the rules that need no
// window live in surface_rules.h. Proxy controls are kept in two sets: a rebuild hides the set in use,
// flips to the other and frees what that one still held, so a control is freed only by the rebuild after
// the one that hid it, and then only once control is back in the event loop.
#pragma once

#include <QColor>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <vector>

#include "forms_seams.h"

class QFrame;
class QLabel;
class QMouseEvent;
class QPainter;
class QPushButton;

namespace corvalin {

struct FormItem;
struct FormRecord;

namespace designer {

class TEditForm;

// The window's client area: paints and takes the clicks that reach the window itself.
class DesignCanvas : public QWidget {
  Q_OBJECT

 public:
  explicit DesignCanvas(TEditForm& owner);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  TEditForm& owner_;
};

class TEditForm : public DesignWindow {
  Q_OBJECT

 public:
  // The preview settings of the window (the device preview window edits them).
  struct PreviewSettings {
    int platform = 0;  // 0 Windows Desktop, 1 Palm OS, 2 Pocket PC, 3 Smartphone
    bool usePlatformScale = true;
    double scaleFactor = 2.0;
    int width = 0;  // the guide lines, in pixels
    int height = 0;
  };

  explicit TEditForm(TFormsForm& owner);
  ~TEditForm() override;

  // ---- DesignWindow ----
  void LoadForm(int n) override;
  void EnterPlaceMode(int itemType) override { StartPlacing(itemType); }
  void DeleteSelectedItem() override;
  void CutItem() override;
  void CopyItem() override;
  void PasteItem() override;
  void Redraw() override;

  // ---- Operations ----
  void BuildForm();
  // The form's own values changed (title, colour, size, standard buttons): the window follows them
  // without rebuilding its items.
  void ApplyFormChanges();
  // The shown form's title, colour, size and standard buttons, for BuildForm and ApplyFormChanges.
  void ShowFormFrame();
  void SetTitle();
  void BuildItems();
  void RecycleControls();
  void StartPlacing(int itemType);
  int PlaceMode() const { return placeMode_; }
  // Adds an item of the type at (x, y) in form units (nothing when the form holds 100 items).
  void AddItem(int itemType, int x, int y);
  void DeleteItem(int n, bool ask);
  void SelectItem(int n);
  void RefreshItem(int n);
  void ApplyPreview();
  void LayoutStandardButtons();
  void PlaceStandardButtons();
  void PlaceHandles(int n);
  void HideHandles();
  void HandleKey(int key);

  // ---- Lookups ----
  FormRecord* Form() const;
  // The window's own design scale (see scale_).
  float Scale() const;
  QWidget* Canvas() const;
  QWidget* ControlOfItem(int n) const;
  int ItemOfControl(QWidget* control) const;
  QWidget* FindControlByTag(int tag) const;
  // The proxy controls of the set in use, in item order (Shapes have none).
  const std::vector<QWidget*>& ProxySet() const { return sets_[setInUse_]; }
  QFrame* Handle(int k) const { return handles_[k]; }
  // The square handle k draws, in the canvas's pixels (its widget takes presses a little around it).
  QRect HandleSquare(int k) const;
  QLabel* TopBar() const { return topBar_; }
  QLabel* BottomBar() const { return bottomBar_; }
  QPushButton* StandardButton(int b) const { return buttons_[b]; }
  PreviewSettings& Preview() { return preview_; }
  // The text a proxy shows for the item (caption rule, labels, "No Field").
  QString CaptionOf(const FormItem& item) const;
  QString FieldName(int field) const;

  // ---- Handlers (the canvas routes its events here) ----
  void FormMouseDown(QMouseEvent* event);
  void FormMouseMove(QMouseEvent* event);
  void FormMouseUp(QMouseEvent* event);
  void FormClick();
  void FormPaint(QPainter& p);
  void FormResize();
  void FormDeactivate();
  void FormDragOver(const QPoint& position);
  void ItemMouseDown(QWidget* control, QMouseEvent* event);
  void ItemMouseMove(QWidget* control, QMouseEvent* event);
  void ItemMouseUp(QWidget* control, QMouseEvent* event);
  void HandleMouseDown(int k, QMouseEvent* event);
  void HandleMouseMove(int k, QMouseEvent* event);
  void HandleMouseUp(int k, QMouseEvent* event);

  // How many grid layers were drawn (the grid is drawn once per size, scale and grid size).
  int GridLayersDrawn() const { return gridLayersDrawn_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  friend class DesignCanvas;
  QWidget* MakeProxy(const FormItem& item);
  void UpdateProxy(QWidget* control, const FormItem& item);
  void Modified();
  void ItemsChanged();
  void ShowDetailsOfSelection();
  // A form of 100 items takes no more: the user is told so (true), else false.
  bool RefusedAsFull();
  void Activated();
  void SetClientSize(int width, int height);
  void DrawGrid(QPainter& p);
  void DrawShape(QPainter& p, const FormItem& item);
  void DrawFrame(QPainter& p, QWidget* control);
  int ItemIndexOfTag(int tag) const;
  int GridSize() const;

  DesignCanvas* canvas_ = nullptr;
  std::vector<QWidget*> sets_[2];
  int setInUse_ = 0;
  std::array<QFrame*, 8> handles_{};
  QPointer<QWidget> handleControl_;  // the control the handles surround (null for a shape)
  bool handlesOnShape_ = false;
  bool handleDrag_ = false;
  bool itemDrag_ = false;
  QPoint lastPos_;
  QPoint grab_;
  QPoint lastScreen_;
  int placeMode_ = 0;
  PreviewSettings preview_;
  bool placed_ = false;
  bool shapeJustSelected_ = false;
  bool resizing_ = false;  // the window sets its own client size
  std::array<QPushButton*, 4> buttons_{};
  QLabel* topBar_ = nullptr;
  QLabel* bottomBar_ = nullptr;
  // The grid dots as one picture, redrawn only when the size, scale or grid size changes.
  QPixmap* gridLayer_ = nullptr;
  QSize gridLayerSize_;
  float gridLayerScale_ = 0;
  // The scale this window's form is drawn at: the program's design scale when the window was made,
  // then that of its own preview settings. Kept per window, so that a window behind the one in front
  // draws its grid and items at its own scale, not at the front window's.
  float scale_ = 2.0f;
  int gridLayerStep_ = 0;
  QColor gridLayerBackground_;
  int gridLayersDrawn_ = 0;
};

// The factory the program gives its main window.
DesignWindow* MakeEditForm(TFormsForm& owner);

}  // namespace designer
}  // namespace corvalin
