// Two small dialogs that the database properties dialog opens:
//   TDBStartupOptionsForm "Database Startup Options": which view (the last one selected, or a chosen
//   view) and which record the database window shows when the database opens; it edits the caller's
//   working copy of the database-information record and reports whether OK changed it.
//   TFormsAd "Corvalin Forms Not Installed": what the forms designer is, shown when it is not installed.
//
// Use:
//   TDBStartupOptionsForm form(parent);
//   form.LoadOptions(info);
//   if (services.dialogs->Run(form) == kModalOk && form.Changed()) database->SetModified(...);
#pragma once

#include <QDialog>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace corvalin {

struct DbInfoRecord;
struct DesktopServices;

class TDBStartupOptionsForm : public QDialog {
  Q_OBJECT

 public:
  // The start-up option texts (index = DbInfoRecord::startupOption).
  static constexpr int kStartupOptionCount = 11;
  static const char* const kStartupOptions[kStartupOptionCount];

  explicit TDBStartupOptionsForm(QWidget* parent = nullptr);

  // Shows the record's starting view and start-up option; the record is written by OKClick.
  void LoadOptions(DbInfoRecord& info);
  // Writes the choices into the record; a value that differs sets Changed().
  void SaveOptions();
  void OKClick();
  void StartingViewListClick();
  bool Changed() const { return changed_; }

  // StartingViewList: the radio group "Choose Option" (0 "Recall Last View Selected", 1 "Choose
  // Specific View"), -1 when neither is checked.
  int StartingViewIndex() const;
  void SetStartingViewIndex(int index);

  QGroupBox* StartingViewList = nullptr;
  QRadioButton* RecallLastView = nullptr;
  QRadioButton* ChooseSpecificView = nullptr;
  QLabel* ChooseViewLabel = nullptr;
  QListWidget* ChooseViewList = nullptr;
  QListWidget* StartupOptionList = nullptr;
  QPushButton* OKButton = nullptr;

 private:
  QButtonGroup* startingViewGroup_ = nullptr;
  DbInfoRecord* info_ = nullptr;
  bool changed_ = false;
};

class TFormsAd : public QDialog {
  Q_OBJECT

 public:
  explicit TFormsAd(DesktopServices& services, QWidget* parent = nullptr);

  void OKButtonClick();
  // Opens the forms page of the maker's web site and closes with OK.
  void LearnMoreClick();

  QLabel* Picture = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* LearnMore = nullptr;

 private:
  DesktopServices& services_;
};

}  // namespace corvalin
