// The floor beside which desktop_start_bench measures the desktop's start: a plain Qt Widgets main window
// with what the desktop's first window shows (a menu bar of its seven menus, a tool bar, a status bar and
// a table of the database's records and fields, here the texts of a CSV file given on the command line,
// one row per line, split at commas), and nothing else. It ends once the window has been painted, and
// with CORVALIN_STOP_AT_REST set it stops itself there first, as the desktop does, so that the benchmark
// reads what each holds at rest in the same way.
#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>

#include <csignal>
#include <cstdlib>

namespace {

// Ends the program after the first paint of the watched widget (the event loop first lets the paint
// reach the screen).
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(QWidget* widget) : QObject(widget) { widget->installEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !done_) {
      done_ = true;
      QTimer::singleShot(0, [] {
        if (std::getenv("CORVALIN_STOP_AT_REST")) std::raise(SIGSTOP);
        QApplication::exit(0);
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool done_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  auto* model = new QStandardItemModel(&window);
  if (argc > 1) {
    QFile csv(QString::fromLocal8Bit(argv[1]));
    if (!csv.open(QIODevice::ReadOnly)) return 2;
    while (!csv.atEnd()) {
      const QString line = QString::fromUtf8(csv.readLine()).trimmed();
      QList<QStandardItem*> row;
      for (const QString& cell : line.split(QLatin1Char(',')))
        row.append(new QStandardItem(cell));
      model->appendRow(row);
    }
  }
  auto* table = new QTableView;
  table->setModel(model);
  window.setCentralWidget(table);
  for (const char* menu : {"&File", "&Edit", "&Records", "&Tools", "&View", "&Window", "&Help"})
    window.menuBar()->addMenu(QString::fromLatin1(menu))->addAction(QStringLiteral("Item"));
  QToolBar* tools = window.addToolBar(QStringLiteral("Tools"));
  for (const char* action : {"New", "Open", "Save", "Print", "Find"}) tools->addAction(QString::fromLatin1(action));
  window.statusBar()->showMessage(QStringLiteral("Ready"));
  window.resize(1024, 720);
  window.setWindowState(Qt::WindowMaximized);
  new PaintWatch(&window);
  window.show();
  return app.exec();
}
