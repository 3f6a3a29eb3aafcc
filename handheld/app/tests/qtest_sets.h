// Several QtTest classes in one executable (one link for all of CorvalinSP's screen tests): each test
// file registers its class under the name of its ctest test with CORVALIN_QTEST_SET(Class, "name"), and
// the executable runs the class its first argument names, with the rest of the arguments as QtTest's
// own (test functions, -o ...); without a name it runs every class in turn, "-sets" lists the names.
#pragma once

#include <QObject>

#include <memory>

namespace corvalin::handheld {

using QtTestSetFactory = std::unique_ptr<QObject> (*)();
bool RegisterQtTestSet(const char* name, QtTestSetFactory make);

}  // namespace corvalin::handheld

#define CORVALIN_QTEST_SET(Class, name)                                                                   \
  static const bool corvalin_qtest_set_##Class = ::corvalin::handheld::RegisterQtTestSet( \
      name, []() -> std::unique_ptr<QObject> { return std::make_unique<Class>(); });
