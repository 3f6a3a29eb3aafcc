// TPasswordForm, the one password prompt of the desktop manager. Created once and reused: the caller
// asks with a mode and reads the accepted text from the password buffer.
//   mode 0 and 2 "Password Required", 1 "Please enter a Password" (typed twice), 3 "Enter Password To
//   Decrypt Data", 4 "Enter Password To Encrypt Data" (typed twice, at most 8 characters).
// The dialog checks nothing against a database; callers compare the text exactly.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvalin {

class MessageService;
class DialogRunner;

class TPasswordForm : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kPasswordLimit = 19;
  static constexpr int kEncryptLimit = 8;

  TPasswordForm(MessageService& messages, QWidget* parent = nullptr);

  // Sets the mode, prepares the dialog (FormShow, FormActivate) and runs it: 1 OK, 2 Cancel.
  int Ask(DialogRunner& runner, int mode);
  int Mode() const { return mode_; }
  // The title the dialog has in a mode (0 to 4); empty for the others.
  static QString TitleOf(int mode);
  void SetMode(int mode) { mode_ = mode; }
  // The password buffer: the last accepted text (empty after Cancel). A caller may also set it.
  const QString& Password() const { return password_; }
  void SetPassword(const QString& text) { password_ = text.left(kPasswordLimit); }

  void FormShow();
  void FormActivate();
  void OKPasswordButtonClick();
  void CancelPasswordButtonClick();

  QLineEdit* Edit1 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QLabel* Label1 = nullptr;  // "Enter Password:"
  QLabel* Label2 = nullptr;  // "Verify Password:"
  QPushButton* OKPasswordButton = nullptr;
  QPushButton* CancelPasswordButton = nullptr;

 public slots:
  void reject() override;

 private:
  MessageService& messages_;
  int mode_ = 0;
  QString password_;
};

}  // namespace corvalin
