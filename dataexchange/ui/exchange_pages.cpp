// The pages of the exchange modes: export, import and merge.
#include "exchange_main_dialog.h"
#include "export_page.h"
#include "import_page.h"
#include "merge_page.h"

namespace corvalin::exchange {

namespace {

// Builds the page for a mode. The three known modes each get their own page class, and any other
// mode gives nullptr, so a caller must check the result before using it.
class BuiltPages : public ExchangePageFactory {
 public:
  ExchangePage* CreatePage(int mode, ExchangeServices& services, ExchangeMainDialog& main,
                           const ExchangeCommandLine& options) override {
    switch (mode) {
      case kModeExport:
        return new ExportPage(services, main, options);
      case kModeImport:
        return new ImportPage(services, main, options);
      case kModeMerge:
        return new MergePage(services, main, options);
      default:
        return nullptr;
    }
  }
};

}  // namespace

// The factory holds no state, so each call gives an independent factory that builds the same three
// pages.
std::unique_ptr<ExchangePageFactory> NewExchangePageFactory() { return std::make_unique<BuiltPages>(); }

}  // namespace corvalin::exchange
