// The driver's two dialogs in Qt Widgets: DataSourceSetupDialog edits a data source (name, description,
// default folder and file, database password) and checks it on OK; DatabasePasswordDialog asks for the
// password of a database file. Controls carry their dialog ids in their object names ("edit1000",
// "button3"...). Every outside interaction (folder and file choosers, the error message box) goes
// through SetupDialogServices, so tests answer it by script.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvalin::odbc {

// The dialogs' texts.
inline constexpr const char* kSetupCaption = "ODBC Corvalin Setup";
inline constexpr const char* kChooseFolderTitle = "Select the path to be used as default";  // 1
inline constexpr const char* kChooseFileTitle = "Select the file to be used as default";    // 2
inline constexpr const char* kInvalidNameMessage = "Data Source Name you have entered is not valid.";  // 3
inline constexpr const char* kInvalidFileMessage = "File name you have entered is not valid.";         // 4
inline constexpr const char* kInvalidPathMessage = "The path you have specified is not valid.";        // 5
inline constexpr const char* kPasswordCaption = "Database password";
inline constexpr const char* kPasswordLabel = "Enter the password for this Corvalin database:";
// The caption of the set-up dialog's error messages.
inline constexpr const char* kErrorCaption = "Error";

class SetupDialogServices {
 public:
  virtual ~SetupDialogServices() = default;
  // A folder chooser titled `title` that starts at `start`: the chosen folder, or an empty text when
  // the user cancelled.
  virtual QString ChooseFolder(QWidget* owner, const QString& title, const QString& start) = 0;
  // A chooser of one existing file: it starts with `fileName` selected, or, when that is empty, in
  // `folder`; `filters` are Qt name filters, the first one selected. The chosen file's full path, or
  // an empty text when cancelled.
  virtual QString ChooseFile(QWidget* owner, const QString& title, const QString& fileName,
                             const QString& folder, const QStringList& filters) = 0;
  // A message box with the stop icon, the caption kErrorCaption and an OK button.
  virtual void ShowError(QWidget* owner, const QString& text) = 0;
};

// The real choosers and message box (QFileDialog, QMessageBox).
class QtSetupDialogServices : public SetupDialogServices {
 public:
  QString ChooseFolder(QWidget* owner, const QString& title, const QString& start) override;
  QString ChooseFile(QWidget* owner, const QString& title, const QString& fileName, const QString& folder,
                     const QStringList& filters) override;
  void ShowError(QWidget* owner, const QString& text) override;
};

// The values of one data source as the set-up dialog shows and stores them.
struct SetupValues {
  QString dsn;
  QString description;
  QString defaultPath;
  QString defaultFile;
  QString password;
};

class DataSourceSetupDialog : public QDialog {
 public:
  // The longest text each edit takes.
  static constexpr int kNameLimit = 31;
  static constexpr int kDescriptionLimit = 79;
  static constexpr int kPathLimit = 259;
  static constexpr int kFileLimit = 259;
  static constexpr int kPasswordLimit = 255;

  // `validName` is the installer's test of a data source name.
  DataSourceSetupDialog(SetupDialogServices& services, std::function<bool(const QString&)> validName,
                        QWidget* parent = nullptr);
  DataSourceSetupDialog(const DataSourceSetupDialog&) = delete;
  DataSourceSetupDialog& operator=(const DataSourceSetupDialog&) = delete;

  // Shows `values` in the edits (each cut to its edit's limit).
  void SetValues(const SetupValues& values);
  // The values OK stored; those given to SetValues until then.
  const SetupValues& Values() const { return values_; }

  // Shows the dialog modally over SetValues' values: true after OK, with Values() replaced.
  bool Run();

  // The buttons' handlers. OKClick checks name, path and file in that order; at the first failure it
  // shows its message and the dialog stays open with its values; otherwise it stores the five values
  // and closes with Accepted.
  void BrowsePathClick();
  void BrowseFileClick();
  void OKClick();

 private:
  QLineEdit* AddEdit(QGridLayout* grid, int row, int id, const char* label, int limit);

  SetupDialogServices& services_;
  std::function<bool(const QString&)> validName_;
  SetupValues values_;
  QLineEdit* nameEdit_ = nullptr;
  QLineEdit* descriptionEdit_ = nullptr;
  QLineEdit* pathEdit_ = nullptr;
  QLineEdit* fileEdit_ = nullptr;
  QLineEdit* passwordEdit_ = nullptr;
};

class DatabasePasswordDialog : public QDialog {
 public:
  static constexpr int kPasswordLimit = 255;

  explicit DatabasePasswordDialog(QWidget* parent = nullptr);
  DatabasePasswordDialog(const DatabasePasswordDialog&) = delete;
  DatabasePasswordDialog& operator=(const DatabasePasswordDialog&) = delete;

  // Shows the dialog modally: true with the typed text in *answer after OK, false after Cancel.
  bool Ask(QString* answer);
  // The typed text (what OK hands out).
  QString Password() const;

 private:
  QLineEdit* passwordEdit_ = nullptr;
};

}  // namespace corvalin::odbc
