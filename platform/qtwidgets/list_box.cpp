// Filling list boxes with engine texts.
#include "list_box.h"

#include <QListWidget>

#include "cp1252_text.h"

using namespace corvalin;

// Null `texts` leaves the box empty after clearing; a null entry adds an empty row.
void FillListBox(QListWidget* listBox, const char* const* texts, int count) {
  if (!listBox) return;
  listBox->clear();
  for (int i = 0; i < count && texts; ++i) listBox->addItem(FromCp1252(texts[i] ? texts[i] : ""));
}
