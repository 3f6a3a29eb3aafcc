// The main of the executable of CorvalinSP's screen tests (see qtest_sets.h).
#include "qtest_sets.h"

#include <QApplication>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace corvalin::handheld {

namespace {

// A function-local static is built on first use, so it exists when CORVALIN_QTEST_SET initializers
// in other files run before main, whatever their order; std::map keeps the names sorted for
// listing and running.
std::map<std::string, QtTestSetFactory>& Sets() {
  static std::map<std::string, QtTestSetFactory> sets;
  return sets;
}

int RunSet(QtTestSetFactory make, int argc, char** argv) {
  std::unique_ptr<QObject> set = make();
  return QTest::qExec(set.get(), argc, argv);
}

}  // namespace

bool RegisterQtTestSet(const char* name, QtTestSetFactory make) {
  // A second registration under the same name replaces the first.
  Sets()[name] = make;
  return true;
}

}  // namespace corvalin::handheld

int main(int argc, char** argv) {
  using namespace corvalin::handheld;
  QApplication application(argc, argv);
  application.setAttribute(Qt::AA_Use96Dpi, true);
  if (argc >= 2 && std::strcmp(argv[1], "-sets") == 0) {
    for (const auto& [name, make] : Sets()) std::printf("%s\n", name.c_str());
    return 0;
  }
  // An argument starting with '-' is left to QtTest, and then every set runs with the whole
  // command line.
  if (argc >= 2 && argv[1][0] != '-') {
    const auto it = Sets().find(argv[1]);
    if (it == Sets().end()) {
      std::fprintf(stderr, "%s: no test set %s (-sets lists them)\n", argv[0], argv[1]);
      return 2;
    }
    // The set name is dropped so QtTest sees argv[0] and its own options, e.g. "tests editor -o
    // out.txt" becomes "tests -o out.txt".
    std::vector<char*> rest{argv[0]};
    rest.insert(rest.end(), argv + 2, argv + argc);
    return RunSet(it->second, static_cast<int>(rest.size()), rest.data());
  }
  int failed = 0;
  // qExec returns each set's failure count; their sum is zero only when every set passed.
  for (const auto& [name, make] : Sets()) failed += RunSet(make, argc, argv);
  return failed;
}
