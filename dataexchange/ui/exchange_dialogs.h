// The small dialogs of the data exchange tool: the command-line help, the about box, the password prompt
// and the connection options. Controls carry their dialog ids as object names ("1075"); OK is "1" and
// Cancel "2".
#pragma once

#include <QDialog>
#include <QString>

#include "exchange_options.h"

class QLabel;
class QLineEdit;
class QRadioButton;

namespace corvalin::exchange {

class ExchangeServices;

// The option list of the command-line help.
QString CommandLineHelpText();

// "Command Line Options": the option list on white.
class CommandLineHelpDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CommandLineHelpDialog(QWidget* parent = nullptr);
};

// "Corvalin Data Exchange For ODBC v4.0".
class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AboutDialog(QWidget* parent = nullptr);
};

// Kinds of password the prompt asks for.
enum PasswordKind : int { kPasswordDatabase = 0, kPasswordEncryption = 1 };

// Asks for the database (kind 0) or the encryption (kind 1) password of a file. OK with an empty edit
// says a password is required and keeps the dialog open.
class ExchangePasswordDialog : public QDialog {
  Q_OBJECT
 public:
  ExchangePasswordDialog(ExchangeServices& services, const QString& path, int kind, QWidget* parent = nullptr);
  QString Password() const;
  void OnOK();

 private:
  ExchangeServices& services_;
  QLineEdit* edit_;
};

// The connection options of a page. The three passwords are password edits.
class ExchangeOptionsDialog : public QDialog {
  Q_OBJECT
 public:
  ExchangeOptionsDialog(ExchangeOptions& options, QWidget* parent = nullptr);
  void OnOK();

 private:
  ExchangeOptions& options_;
  QLineEdit* password_;
  QLineEdit* decryptPassword_;
  QLineEdit* userId_;
  QLineEdit* dsPassword_;
  QRadioButton* singleQuotes_;
  QRadioButton* doubleQuotes_;
};

}  // namespace corvalin::exchange
