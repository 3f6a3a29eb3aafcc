// Shows one dialog of the exchange tool for a look at it (not a test):
//   exchange_dialog_preview about|password|options|select|map|filter|help
#include <QApplication>
#include <QDialog>
#include <QTreeWidget>
#include <cstdio>
#include <cstring>

#include "column_dialogs.h"
#include "exchange_dialogs.h"
#include "exchange_services.h"

using namespace corvalin::exchange;

namespace {

// Builds seven sample columns whose first two carry the header field names that the merge puts
// first, so the Select, Map and Filter dialogs show how they treat those names; each ColumnInfo is
// owned by the returned list.
OwnedColumnList Sample() {
  OwnedColumnList list;
  const char* names[][2] = {{"rhdrid_", "VARCHAR"}, {"rhdrinfo_", "VARCHAR"}, {"Name", "VARCHAR"},
                            {"City", "VARCHAR"},    {"Balance", "DOUBLE"},      {"Joined", "DATE"},
                            {"Active", "BIT"}};
  for (auto& n : names) {
    auto c = std::make_unique<ColumnInfo>();
    c->name = n[0];
    c->typeName = n[1];
    list.push_back(std::move(c));
  }
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Without an argument the About dialog is shown.
  const char* which = argc > 1 ? argv[1] : "about";
  std::unique_ptr<ExchangeServices> services = NewQtExchangeServices();
  OwnedColumnList columns = Sample();
  // A second, separate list stands as the "to" side of Map Columns; the selection and the mapping
  // hold raw pointers into both lists, so both stay alive as locals of main for as long as the
  // dialog is.
  OwnedColumnList to = Sample();
  ColumnRefList selected = {columns[3].get()};
  MappingList mapping = {{columns[2].get(), to[2].get()}};
  ExchangeOptions options;
  options.password = "secret";
  options.dsUserId = "sa";
  std::unique_ptr<QDialog> dialog;
  if (!std::strcmp(which, "about")) dialog = std::make_unique<AboutDialog>();
  else if (!std::strcmp(which, "password"))
    dialog = std::make_unique<ExchangePasswordDialog>(*services, QStringLiteral("/home/user/Documents/orders.pdb"), 1);
  else if (!std::strcmp(which, "options")) dialog = std::make_unique<ExchangeOptionsDialog>(options);
  else if (!std::strcmp(which, "select")) dialog = std::make_unique<SelectColumnsDialog>(columns, selected);
  else if (!std::strcmp(which, "map"))
    dialog = std::make_unique<MapColumnsDialog>(*services, columns, to, mapping, QStringLiteral("Map Columns"));
  else if (!std::strcmp(which, "filter")) dialog = std::make_unique<FilterDialog>(columns, "\"City\" = 'Oslo'");
  else if (!std::strcmp(which, "help")) dialog = std::make_unique<CommandLineHelpDialog>();
  // An unknown word ends with exit code 2 before any window is shown.
  if (!dialog) {
    std::fprintf(stderr, "unknown dialog %s\n", which);
    return 2;
  }
  // The dialog is shown modeless and the event loop runs until the application quits, by default
  // when its last window closes.
  dialog->show();
  return app.exec();
}
