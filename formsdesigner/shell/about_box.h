// The forms designer's about dialog TAboutBox "About": the product, its version, an OK button and two
// links (the maker's web site and its page of free add-on applets), opened through the launcher.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace corvalin {

struct DesktopServices;

namespace designer {

extern const char* const kFormsWebSite;

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  TAboutBox(DesktopServices& services, QWidget* parent = nullptr);

  void WebSiteClick();
  void AppletsClick();
  void OKButtonClick();

  QLabel* ProductName;
  QLabel* Version;
  QLabel* WebSiteLink;
  QLabel* AppletsLink;
  QPushButton* OKButton;

 private:
  void OpenLink(const QString& address);
  DesktopServices& services_;
};

}  // namespace designer
}  // namespace corvalin
