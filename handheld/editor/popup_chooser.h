// The popup chooser: a field's popup list as a popup menu that walks the list's levels (an item followed
// by deeper items opens its level, "<- Back" goes one level up) and returns one item. The record editor,
// the form view and the filter dialog use it.
//
// The menu is shown through the services (HandheldServices::TrackPopupMenu), which tests script to pick
// an entry by its text.
#pragma once

#include <QMenu>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>

#include "database_handle.h"
#include "popups.h"

namespace corvalin::handheld {

// Menu commands of the chooser.
constexpr int kChooserNoValue = 3001;
constexpr int kChooserEditList = 3002;
constexpr int kChooserBack = 3003;
constexpr int kChooserFirstItem = 1300;  // + item index

// Results of ShowPopupChooserMenu.
constexpr int kChosenItem = 0;
constexpr int kChosenNoValue = -2;
constexpr int kChosenEditList = -3;
constexpr int kChooserDismissed = -1;

// What the chooser offers besides the list's items, and where it opens.
struct PopupChooserOptions {
  bool noValue = false;   // a "No Value" entry (result -2, the empty key, text "No Value")
  bool editList = false;  // an "Edit Popup List" entry (-3)
  int y = 0;              // the menu's top in the owner (10 pixels from its left edge)
};

// The chooser on field `field` of the database. `key` gives the item to start from (its level is
// opened) and receives the chosen item's key; `text` its text (at most 79 characters). 0 an item was
// chosen (also with an empty text when the list has nothing to offer), -1 dismissed.
int ShowPopupChooserMenu(HandheldServices& services, QWidget* owner, const CorvalinPDB& db, int field,
                         const PopupChooserOptions& options, RecordKey* key, QString* text);

// The entries of one level as the chooser lists them: the item indexes of level `depth` after the parent
// item (-1: from the start). Deeper items are skipped, the first shallower one ends the level; at most
// 60 items are looked at.
std::vector<int> ChooserLevelItems(const PopupTable& table, int parent, int depth);

}  // namespace corvalin::handheld
