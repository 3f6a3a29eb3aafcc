// The pages of the exchange modes this build has. A mode whose page is still to come shows a page that
// says so and keeps the settings it was made with (so Save Configuration writes them back unchanged); a
// quiet run of it fails with the exchange-failed code instead of waiting.
#include <QLabel>
#include <QVBoxLayout>

#include "exchange_main_dialog.h"
#include "export_page.h"
#include "import_page.h"

namespace corvalin::exchange {

namespace {

class PendingExchangePage : public ExchangePage {
 public:
  PendingExchangePage(ExchangeServices& services, ExchangeMainDialog& main, const ExchangeCommandLine& options,
                      ExchangeKind kind, const QString& title)
      : ExchangePage(services, main, options) {
    setObjectName(QStringLiteral("PendingExchangePage"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(title + QStringLiteral("\n\nThis exchange is not part of this build yet."), this);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumSize(420, 160);
    layout->addWidget(label);
    constructing = false;
    loading = false;
    if (quiet) FinishExchange(kind, ExchangeOutcome::Failed, "This exchange is not part of this build.");
  }
  void UpdateSettings() override {}
};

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
        return new PendingExchangePage(services, main, options, ExchangeKind::Merge,
                                       QStringLiteral("Merge Corvalin and ODBC data"));
      default:
        return nullptr;
    }
  }
};

}  // namespace

std::unique_ptr<ExchangePageFactory> NewExchangePageFactory() { return std::make_unique<BuiltPages>(); }

}  // namespace corvalin::exchange
