// What a window offers the user, found in its widget tree as the program built it, for the inventory of
// destroying actions (destroying_actions.h): every button (push, tool, check and radio buttons), every
// menu entry (a QAction that is no separator and opens no submenu, with its key, which its row covers)
// and every key binding of its own (a QShortcut), each named "<window class>.<name>": the control's
// objectName, else its text without the '&' of its mnemonic; a QShortcut as "key <sequence>". A window
// inside it (a dialog it owns) is left to its own walk; Qt's own parts (object names "qt_...", a tab bar's
// scroll arrows, a table's corner button, a line edit's clear action, a tool bar's
// entry that hides it) are the toolkit's, not the program's.
#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QDockWidget>
#include <QMdiSubWindow>
#include <QKeySequence>
#include <QMenu>
#include <QShortcut>
#include <QString>
#include <QStringList>
#include <QTabBar>
#include <QToolBar>
#include <QAbstractItemView>
#include <QWidget>

namespace corvalin::destroying_actions {

// The class name without its namespaces: the window's part of a row's name.
inline QString WindowClass(const QObject& window) {
  const QString name = QString::fromLatin1(window.metaObject()->className());
  return name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
}

namespace detail {

// Whether `object` belongs to `window` itself: not to a dialog or other window inside it, not to a Qt part.
inline bool OwnControl(const QObject* object, const QWidget& window) {
  if (object->objectName().startsWith(QLatin1String("qt_")) || object->objectName().startsWith(QLatin1String("_q_")))
    return false;
  for (const QObject* o = object->parent(); o && o != &window; o = o->parent()) {
    if (qobject_cast<const QTabBar*>(o) || qobject_cast<const QAbstractItemView*>(o)) return false;
    // A dock window and a window of a work area are windows of their own.
    if (qobject_cast<const QDockWidget*>(o) || qobject_cast<const QMdiSubWindow*>(o)) return false;
    // A menu is a window of its own on the screen, but its entries are the window's.
    if (qobject_cast<const QMenu*>(o)) continue;
    if (const auto* w = qobject_cast<const QWidget*>(o); w && (qobject_cast<const QDialog*>(w) || w->isWindow()))
      return false;
  }
  return true;
}

inline QString ControlName(const QObject& control, const QString& text) {
  if (!control.objectName().isEmpty()) return control.objectName();
  QString plain = text;
  plain.remove(QLatin1Char('&'));
  return plain.trimmed();
}

}  // namespace detail

// The window's controls as the inventory names them; `prefix` stands for the window's class name when
// given.
inline QStringList WindowControls(const QWidget& window, const QString& prefix = QString()) {
  const QString at = (prefix.isEmpty() ? WindowClass(window) : prefix) + QLatin1Char('.');
  QStringList names;
  for (QAbstractButton* b : window.findChildren<QAbstractButton*>()) {
    if (!detail::OwnControl(b, window)) continue;
    names << at + detail::ControlName(*b, b->text());
  }
  for (QAction* a : window.findChildren<QAction*>()) {
    if (a->isSeparator() || a->menu() || !detail::OwnControl(a, window)) continue;
    // A tool bar's own entry that shows or hides it.
    if (auto* bar = qobject_cast<QToolBar*>(a->parent()); bar && bar->toggleViewAction() == a) continue;
    const QString name = detail::ControlName(*a, a->text());
    if (!name.isEmpty()) names << at + name;
  }
  for (QShortcut* s : window.findChildren<QShortcut*>()) {
    if (!detail::OwnControl(s, window)) continue;
    names << at + QStringLiteral("key ") + s->key().toString(QKeySequence::PortableText);
  }
  names.removeDuplicates();
  return names;
}

}  // namespace corvalin::destroying_actions
