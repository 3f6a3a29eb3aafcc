/*
 * Builds the tool's small dialogs and the text of its command-line options: the option list box,
 * the about box, a password prompt and the options editor. CommandLineHelpText is the single
 * source of the option list: the help dialog shows it, and main prints it when there is no window
 * to show it in. The password and options dialogs send OK through their own OnOK, which checks or
 * copies the values before accept(); Cancel rejects without touching anything, so the caller's
 * ExchangeOptions changes only on OK.
 */
#include "exchange_dialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "exchange_services.h"

namespace corvalin::exchange {

namespace {

// The bold "For ODBC v4.0" line of the help and about boxes.
QLabel* VersionLabel(QWidget* parent) {
  // The size is set in pixels rather than points, so the line has the same pixel height in both
  // boxes that use it.
  auto* label = new QLabel(QStringLiteral("For ODBC v4.0"), parent);
  label->setObjectName(QStringLiteral("1030"));
  QFont font = label->font();
  font.setBold(true);
  font.setPixelSize(18);
  label->setFont(font);
  return label;
}

// The label must fill its own background, or the white window colour would not be painted.
void WhiteBackground(QWidget* widget) {
  widget->setAutoFillBackground(true);
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, Qt::white);
  widget->setPalette(palette);
}

// OK ("1") and, when asked for, Cancel ("2") at the bottom right.
QDialogButtonBox* OkCancel(QDialog* dialog, bool cancel) {
  auto* buttons = new QDialogButtonBox(dialog);
  QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("1"));
  ok->setDefault(true);
  if (cancel) {
    QPushButton* c = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    c->setObjectName(QStringLiteral("2"));
    QObject::connect(c, &QPushButton::clicked, dialog, &QDialog::reject);
  }
  return buttons;
}

}  // namespace

// Plain text broken with newlines, so the same string works in a label and on standard output.
QString CommandLineHelpText() {
  return QStringLiteral(
      "Corvalin Data Exchange for ODBC command line options\n\n"
      "saveFile:{.CVX save file to load}\n\n"
      "pdbtoodbc - start in Corvalin to ODBC mode (export)\n"
      "odbctopdb - start in ODBC to Corvalin mode (import)\n"
      "mergeodbc - start in Corvalin and ODBC merge mode\n"
      "(without a mode word the first page asks; the Mode menu changes the mode later)\n"
      "\n"
      "pdbfile:{ Corvalin pdb }\n"
      "password:{ Corvalin password }\n"
      "decrypt_password:{ Corvalin decryption password }\n"
      "\n"
      "odbcsource:{ ODBC data source }\n"
      "mdbname:{ path to Microsoft Access .mdb }\n"
      "table:{ name of ODBC/Access table }\n"
      "ds_userid:{data source user id}\n"
      "ds_passwd:{data source password}\n"
      "use_double_quotes:{ true | false }"
      "\ndeletepdb:{ deletetable | deleterows | appendrows }\n"
      "importcolumns:{ all | selected | mapped }\n"
      "usefilters:{ true | false }\n"
      "\nexportcolumns:{ all | selected | mapped }\n"
      "deletetable:{ deletetable | deleterows | appendrows }\n"
      "whereclause:{ where clause filter }\n"
      "\nselectedcolumns: and mappedcolumns: are lines 2 and 3 of a settings file\n"
      "\nautorun:{ true | false }\n"
      "autoexit:{ true | false }\n"
      "errorfile:{ error file }\n");
}

CommandLineHelpDialog::CommandLineHelpDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CommandLineHelpDialog"));
  setWindowTitle(QStringLiteral("Command Line Options"));
  setWindowIcon(ExchangeIcon());
  WhiteBackground(this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(VersionLabel(this));
  auto* list = new QLabel(CommandLineHelpText(), this);
  list->setObjectName(QStringLiteral("1073"));
  // The list can be selected with the mouse, so options can be copied from the box.
  list->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(list);
  QDialogButtonBox* buttons = OkCancel(this, false);
  connect(findChild<QPushButton*>(QStringLiteral("1")), &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(buttons);
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutDialog"));
  setWindowTitle(QStringLiteral("Corvalin Data Exchange") + QStringLiteral(" For ODBC v4.0"));
  setWindowIcon(ExchangeIcon());
  WhiteBackground(this);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("AboutPicture"));
  // The program icon is drawn at 48 by 48 pixels beside the texts.
  picture->setPixmap(ExchangeIcon().pixmap(48, 48));
  top->addWidget(picture, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  auto* name = new QLabel(QStringLiteral("Corvalin Data Exchange"), this);
  QFont nameFont = name->font();
  // The name is shown at 1.3 times the label's usual point size.
  nameFont.setPointSizeF(nameFont.pointSizeF() * 1.3);
  name->setFont(nameFont);
  texts->addWidget(name);
  texts->addWidget(VersionLabel(this));
  auto* maker = new QLabel(QStringLiteral("Imports, exports and merges Corvalin databases\nwith ODBC data sources.\n\n"
                                          "Brevik Software"),
                           this);
  maker->setObjectName(QStringLiteral("AboutText"));
  texts->addWidget(maker);
  top->addLayout(texts);
  layout->addLayout(top);
  QDialogButtonBox* buttons = OkCancel(this, false);
  connect(findChild<QPushButton*>(QStringLiteral("1")), &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(buttons);
}

ExchangePasswordDialog::ExchangePasswordDialog(ExchangeServices& services, const QString& path, int kind,
                                               QWidget* parent)
    : QDialog(parent), services_(services) {
  setObjectName(QStringLiteral("ExchangePasswordDialog"));
  // The kind only picks the title: kPasswordEncryption asks for the encryption password, and any
  // other value asks for the Corvalin password.
  setWindowTitle(kind == kPasswordEncryption ? QStringLiteral("Enter the Encryption Password")
                                             : QStringLiteral("Enter the Corvalin Password"));
  auto* layout = new QVBoxLayout(this);
  auto* prompt = new QLabel(QStringLiteral("Please Enter the Password for ") + path, this);
  prompt->setObjectName(QStringLiteral("1074"));
  prompt->setWordWrap(true);
  prompt->setMinimumWidth(320);
  layout->addWidget(prompt);
  edit_ = new QLineEdit(this);
  edit_->setObjectName(QStringLiteral("1075"));
  // The typed characters are masked.
  edit_->setEchoMode(QLineEdit::Password);
  layout->addWidget(edit_);
  QDialogButtonBox* buttons = OkCancel(this, true);
  connect(findChild<QPushButton*>(QStringLiteral("1")), &QPushButton::clicked, this, &ExchangePasswordDialog::OnOK);
  layout->addWidget(buttons);
}

// Returns the field's current text; the caller reads it after the dialog is accepted.
QString ExchangePasswordDialog::Password() const { return edit_->text(); }

void ExchangePasswordDialog::OnOK() {
  // An empty password is refused with a message and the dialog stays open, so an accepted dialog
  // always holds some text.
  if (edit_->text().isEmpty()) {
    services_.ShowMessage(this, QStringLiteral("Password Required"), QStringLiteral("Please enter a password."),
                          BoxIcon::Error);
    return;
  }
  accept();
}

ExchangeOptionsDialog::ExchangeOptionsDialog(ExchangeOptions& options, QWidget* parent)
    : QDialog(parent), options_(options) {
  setObjectName(QStringLiteral("ExchangeOptionsDialog"));
  setWindowTitle(QStringLiteral("Options"));
  auto* layout = new QVBoxLayout(this);
  // Each field starts with the stored value, converted from the local encoding, and secret fields
  // are masked.
  auto edit = [this](const char* id, const std::string& text, bool secret) {
    auto* e = new QLineEdit(FromLocal(text), this);
    e->setObjectName(QString::fromLatin1(id));
    if (secret) e->setEchoMode(QLineEdit::Password);
    e->setMinimumWidth(220);
    return e;
  };
  auto* corvalin = new QGroupBox(QStringLiteral("Corvalin Options"), this);
  auto* corvalinForm = new QFormLayout(corvalin);
  password_ = edit("1105", options.password, true);
  decryptPassword_ = edit("1112", options.decryptPassword, true);
  corvalinForm->addRow(QStringLiteral("Password:"), password_);
  corvalinForm->addRow(QStringLiteral("Decryption Password:"), decryptPassword_);
  layout->addWidget(corvalin);
  auto* source = new QGroupBox(QStringLiteral("Data Source Options"), this);
  auto* sourceLayout = new QVBoxLayout(source);
  auto* sourceForm = new QFormLayout;
  userId_ = edit("1106", options.dsUserId, false);
  dsPassword_ = edit("1107", options.dsPassword, true);
  sourceForm->addRow(QStringLiteral("User ID:"), userId_);
  sourceForm->addRow(QStringLiteral("Password:"), dsPassword_);
  sourceLayout->addLayout(sourceForm);
  singleQuotes_ = new QRadioButton(QStringLiteral("Use single quotes to denote identifiers"), source);
  singleQuotes_->setObjectName(QStringLiteral("1108"));
  doubleQuotes_ = new QRadioButton(QStringLiteral("Use double quotes to denote identifiers"), source);
  doubleQuotes_->setObjectName(QStringLiteral("1109"));
  (options.doubleQuotes ? doubleQuotes_ : singleQuotes_)->setChecked(true);
  sourceLayout->addWidget(singleQuotes_);
  sourceLayout->addWidget(doubleQuotes_);
  layout->addWidget(source);
  QDialogButtonBox* buttons = OkCancel(this, true);
  connect(findChild<QPushButton*>(QStringLiteral("1")), &QPushButton::clicked, this, &ExchangeOptionsDialog::OnOK);
  layout->addWidget(buttons);
}

// All four text fields are written back through ToLocal, changed or not, and the quote choice
// follows the double-quote button.
void ExchangeOptionsDialog::OnOK() {
  options_.password = ToLocal(password_->text());
  options_.decryptPassword = ToLocal(decryptPassword_->text());
  options_.dsUserId = ToLocal(userId_->text());
  options_.dsPassword = ToLocal(dsPassword_->text());
  options_.doubleQuotes = doubleQuotes_->isChecked();
  accept();
}

}  // namespace corvalin::exchange
