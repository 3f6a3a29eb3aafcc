// The two windows of the news and update checks:
//   TCorvalinNews "Corvalin News": the news page in `htmloutput` (pictures are not loaded; a clicked
//   link opens in the user's web browser through the launcher), shown without blocking.
//   TCorvalinUpdates "Corvalin Updates Available": the products with newer versions, one line each
//   and a version line under it; "Get Updates" opens the download page. Shown modally.
// The checks themselves are TDatabaseListView::CheckNews and CheckForUpdates.
#pragma once

#include <QDialog>
#include <QTextBrowser>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace corvalin {

struct DesktopServices;

// The news viewer: HTML text without pictures or other resources, links never followed by itself.
class NewsViewer : public QTextBrowser {
  Q_OBJECT

 public:
  explicit NewsViewer(QWidget* parent = nullptr);
  QVariant loadResource(int type, const QUrl& name) override;
};

class TCorvalinNews : public QDialog {
  Q_OBJECT

 public:
  explicit TCorvalinNews(DesktopServices& services, QWidget* parent = nullptr);

  // Loads the page (an HTML text) into the viewer.
  void LoadNews(const QString& html);
  // A clicked link: opened with the launcher (not quiet, no wait); the viewer does not follow it.
  void htmloutputHotSpotClick(const QUrl& link);
  void OKButtonClick();

  NewsViewer* htmloutput = nullptr;
  QLabel* NoteLabel = nullptr;
  QPushButton* OKButton = nullptr;

 private:
  DesktopServices& services_;
};

class TCorvalinUpdates : public QDialog {
  Q_OBJECT

 public:
  explicit TCorvalinUpdates(DesktopServices& services, QWidget* parent = nullptr);

  void AddLine(const QString& line);
  void Clear();
  QStringList Lines() const;
  void GetUpdateButtonClick();
  void DoneButtonClick();

  QLabel* HeaderLabel = nullptr;
  QPlainTextEdit* UpdatesList = nullptr;
  QPushButton* DoneButton = nullptr;
  QPushButton* GetUpdateButton = nullptr;

 private:
  DesktopServices& services_;
};

}  // namespace corvalin
