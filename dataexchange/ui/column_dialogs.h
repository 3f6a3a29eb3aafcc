// The column dialogs of the exchange pages: choosing columns, pairing the columns of the two sides, and
// the SQL condition that filters incoming rows. They change the page's lists (or where clause) only on
// OK. The row-header columns "rhdrid_" and "rhdrinfo_" of a merge are never shown; the selection and
// mapping dialogs add them back by themselves.
#pragma once

#include <QDialog>
#include <QString>
#include <string>

#include "exchange_page_base.h"

class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace corvalin::exchange {

class ExchangeServices;

class SelectColumnsDialog : public QDialog {
  Q_OBJECT
 public:
  SelectColumnsDialog(const OwnedColumnList& columns, ColumnRefList& selected, QWidget* parent = nullptr);
  void OnOK();

 private:
  ColumnRefList& selected_;
  QTreeWidget* list_;
  const ColumnInfo* rowId_ = nullptr;
  const ColumnInfo* rowInfo_ = nullptr;
};

class MapColumnsDialog : public QDialog {
  Q_OBJECT
 public:
  MapColumnsDialog(ExchangeServices& services, const OwnedColumnList& from, const OwnedColumnList& to,
                   MappingList& mapping, const QString& caption, QWidget* parent = nullptr);
  void OnMap();
  void OnDeleteMapping();
  void OnOK();

 private:
  ExchangeServices& services_;
  MappingList& mapping_;
  QTreeWidget* fromList_;
  QTreeWidget* toList_;
  QTreeWidget* mappedList_;
  const ColumnInfo* fromRowId_ = nullptr;
  const ColumnInfo* fromRowInfo_ = nullptr;
  const ColumnInfo* toRowId_ = nullptr;
  const ColumnInfo* toRowInfo_ = nullptr;
};

class FilterDialog : public QDialog {
  Q_OBJECT
 public:
  FilterDialog(const OwnedColumnList& columns, const std::string& whereClause, QWidget* parent = nullptr);
  // The edited where clause (after OK).
  const std::string& WhereClause() const { return whereClause_; }
  void OnListDoubleClick();
  void OnOK();

 private:
  std::string whereClause_;
  QTreeWidget* list_;
  QLineEdit* edit_;
};

}  // namespace corvalin::exchange
