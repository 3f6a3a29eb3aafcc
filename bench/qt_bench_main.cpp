// The main of the benchmarks that make widgets: a QApplication (offscreen in the runs) around Google
// Benchmark's own run.
#include <QApplication>

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
