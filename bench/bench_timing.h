// Timing helpers the benchmarks that compare medians share: the median of samples, this process's CPU
// time, and the counters of two sides compared.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

namespace corvalin_bench {

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Seconds of CPU this process has used, all its threads together.
inline double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The medians of two sides' wall and CPU times in milliseconds (FIRST_ms, FIRST_cpu_ms, SECOND_ms,
// SECOND_cpu_ms) and their ratios first / second (x_wall, x_cpu).
inline void ReportSides(benchmark::State& state, const std::string& first, const std::vector<double>& firstWall,
                        const std::vector<double>& firstCpu, const std::string& second,
                        const std::vector<double>& secondWall, const std::vector<double>& secondCpu) {
  state.counters[first + "_ms"] = Median(firstWall) * 1e3;
  state.counters[second + "_ms"] = Median(secondWall) * 1e3;
  state.counters[first + "_cpu_ms"] = Median(firstCpu) * 1e3;
  state.counters[second + "_cpu_ms"] = Median(secondCpu) * 1e3;
  if (Median(secondWall) > 0) state.counters["x_wall"] = Median(firstWall) / Median(secondWall);
  if (Median(secondCpu) > 0) state.counters["x_cpu"] = Median(firstCpu) / Median(secondCpu);
}

}  // namespace corvalin_bench
