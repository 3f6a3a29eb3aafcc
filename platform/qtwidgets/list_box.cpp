// Filling list boxes with engine texts.
#include "list_box.h"

#include <QListWidget>
#include <string>

#include "codepage.h"

using namespace corvalin;

void FillListBox(QListWidget* listBox, const char* const* texts, int count) {
  if (!listBox) return;
  listBox->clear();
  for (int i = 0; i < count && texts; ++i) {
    const std::string utf8 = Cp1252ToUtf8(texts[i] ? texts[i] : "");
    listBox->addItem(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
  }
}
