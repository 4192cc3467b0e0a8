// The 1 KB to 1 MB growth table that the size benchmarks print after Google Benchmark's own: linear code
// grows about 1000 times; the goal is at most 1500. Each benchmark runs with the sizes of VORNIX_SIZES.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

inline constexpr long kKB = 1024;

#define VORNIX_SIZES ->Arg(kKB)->Arg(16 * kKB)->Arg(256 * kKB)->Arg(1024 * kKB)->Unit(benchmark::kMicrosecond)

class GrowthReporter : public benchmark::ConsoleReporter {
 public:
  explicit GrowthReporter(const char* what) : what_(what) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const std::string name = r.benchmark_name();  // "BM_SplitParams/1024"
      const std::size_t slash = name.find('/');
      times_[name.substr(3, slash - 3)][std::stol(name.substr(slash + 1))] = r.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-18s %14s %14s %10s\n", what_, "1 KB (us)", "1 MB (us)", "growth");
    for (auto& [name, bySize] : times_) {
      const double small = bySize[kKB], large = bySize[1024 * kKB];
      std::printf("%-18s %14.3f %14.3f %10.0f%s\n", name.c_str(), small, large, small > 0 ? large / small : 0.0,
                  small > 0 && large / small <= 1500 ? "" : "  (goal at most 1500 missed)");
    }
  }

 private:
  const char* what_;
  std::map<std::string, std::map<long, double>> times_;
};

// main() of a size benchmark: the usual run, then the growth table.
inline int RunWithGrowthTable(int argc, char** argv, const char* what) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  GrowthReporter reporter(what);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
