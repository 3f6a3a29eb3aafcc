// The main window's screen: the list of the database files in the documents folder and on the storage
// card, by category, with the commands that open, describe, delete and beam them, receive data, refresh
// the list and leave the program. It owns timer 1 (auto save) and the start-up: settings, the list, the
// sample databases offer.
#pragma once

#include <QTreeWidget>

#include <functional>
#include <set>
#include <string>

#include "handheld_app.h"
#include "phone_screen.h"

namespace corvalin::handheld {

class DatabaseListScreen : public QWidget, public TimerTarget {
  Q_OBJECT
 public:
  DatabaseListScreen(HandheldApp& app, QWidget* parent = nullptr);

  QTreeWidget* ListView() { return list_; }  // MainListView
  SoftKeyBar* Bar() { return bar_; }

  // The start-up step: the list (filled twice when the first fill found no files, so that sample
  // databases just copied show), item 0 selected, the settings read, timer 1 started.
  void Start();
  // Rebuilds the list and the Categories popup.
  void FillDatabaseList();
  // A command of the soft keys or the menu; true when it was handled.
  bool OnMainCommand(int command);
  void OnTimer(int id) override;

  // Adds a category to the Categories popup unless it is there (exact text); FindMenuCommandText.
  void AddCategoryMenuItem(const QString& text);
  QString FindMenuCommandText(int command) const;

  void OfferReceivedFiles();
  void InstallSampleDatabases();
  void ShowDatabaseInfo();
  void DeleteDatabaseFile();
  void BeamSelectedDatabase();
  // Opens the chosen database in the record list.
  void OpenSelected();

  // The file behind the selected item; empty without a selection.
  QString SelectedPath() const;
  // The database name of the current item (its text without the file's name an item may add).
  QString SelectedName() const;

  // What the screens of other parts of the program hang in: the record list, beaming a file, the
  // receive dialog. The record list gets the database name and the file chosen.
  std::function<void(const QString& name, const QString& path)> openRecordList;
  std::function<void(const QString& path, const QString& beamName)> beamFile;
  std::function<void()> receiveData;
  // Starts the device's OBEX receiver (command 40009).
  std::function<void()> startReceiver;
  // Asks the program to end (Exit, Back).
  std::function<void()> requestClose;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenus();
  // Items of one database name are told apart by their files' names (a file on the storage card, whose
  // folder is given, by "Storage Card\<name>"): "Parts (Parts2.pdb)".
  void TellApartDatabasesOfOneName(const std::string& cardFolder);
  // The sentence for a file of this system that cannot be listed ("The database ... is damaged: ..."),
  // when it was not told before in this run; "" for a file of another program or one told already.
  std::string LeftOutSentence(const std::string& file);
  HandheldApp& app_;
  QTreeWidget* list_;
  SoftKeyBar* bar_;
  std::set<std::string> toldLeftOut_;  // the files named as left out of the list
};

}  // namespace corvalin::handheld
