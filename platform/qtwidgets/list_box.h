// Filling list boxes with engine texts (Windows-1252 bytes as stored).
#pragma once

class QListWidget;

// Clears the list box and adds the count texts in order.
void FillListBox(QListWidget* listBox, const char* const* texts, int count);
