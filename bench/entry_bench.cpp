// The three per-cell mode entry points through their records, from a 1 KB to a 1 MB call text: a condition of
// many clauses, the way a long report formula grows. Prints the growth factor 1 KB -> 1 MB of each (goal at
// most 1500, i.e. linear).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "boundary/entrypoints.h"
#include "boundary/records.h"
#include "quiet_client.h"

namespace {

constexpr long kKB = 1024;

// A call of `bytes` bytes or a little more: head, then "WLBH='10001' OR " clauses, then the closing clause.
std::string Call(const std::string& head, std::size_t bytes) {
  std::string call = head;
  for (int i = 0; call.size() + 40 < bytes; ++i) call += "WLBH='" + std::to_string(10000 + i % 90000) + "' OR ";
  return call + "WLBH='1')";
}

void ModeCall(benchmark::State& state, int(VORNIX_STDCALL* entry)(void*), const std::string& head) {
  const std::string call = Call(head, static_cast<std::size_t>(state.range(0)));
  QuietClient client;
  const auto buffer = std::make_unique<char[]>(kResultBufferSize);
  TModeRequest request{};
  request.pClient = &client;
  request.pszCall = call.c_str();
  request.pszReportDate = "200403";
  request.pResult = buffer.get();
  WLJE_IFInit(nullptr);
  // Beyond 750 bytes the converted text is refused after the whole conversion ("too long"): the work is done.
  entry(&request);
  for (auto _ : state) benchmark::DoNotOptimize(entry(&request));
  state.SetBytesProcessed(state.iterations() * static_cast<long>(call.size()));
  WLJE_IFExit(nullptr);
}

void BM_StorageMode(benchmark::State& state) { ModeCall(state, WLJE_StorageMode, "WLJE(2004,3,1001,DQYE,"); }
void BM_UserMode(benchmark::State& state) { ModeCall(state, WLJE_UserMode, "WLJE_(2004,3,0,1001,DQYE,"); }

void BM_SQLMode(benchmark::State& state) {
  const std::string call = Call("WLJE_(2004,3,0,1001,DQYE,", static_cast<std::size_t>(state.range(0)));
  QuietClient client;
  TSqlRequest request{};
  request.pClient = &client;
  request.pszCall = call.c_str();
  request.pszReportDate = "200403";
  request.pszDefUnit = "01";
  request.pszDateKind = "01";
  WLJE_IFInit(nullptr);
  if (WLJE_SQLMode(&request) != 0) state.SkipWithError("SQL mode failed");
  for (auto _ : state) benchmark::DoNotOptimize(WLJE_SQLMode(&request));
  state.SetBytesProcessed(state.iterations() * static_cast<long>(call.size()));
  WLJE_IFExit(nullptr);
}

}  // namespace

#define VORNIX_SIZES ->Arg(kKB)->Arg(16 * kKB)->Arg(256 * kKB)->Arg(1024 * kKB)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_StorageMode) VORNIX_SIZES;
BENCHMARK(BM_UserMode) VORNIX_SIZES;
BENCHMARK(BM_SQLMode) VORNIX_SIZES;

namespace {

// Collects each run's time per iteration and prints the growth from 1 KB to 1 MB after the usual table.
class GrowthReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const std::string name = r.benchmark_name();
      const std::size_t slash = name.find('/');
      times_[name.substr(3, slash - 3)][std::stol(name.substr(slash + 1))] = r.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-18s %14s %14s %10s\n", "entry point", "1 KB (us)", "1 MB (us)", "growth");
    for (auto& [name, bySize] : times_) {
      const double small = bySize[kKB], large = bySize[1024 * kKB];
      std::printf("%-18s %14.3f %14.3f %10.0f%s\n", name.c_str(), small, large, small > 0 ? large / small : 0.0,
                  small > 0 && large / small <= 1500 ? "" : "  (goal at most 1500 missed)");
    }
  }

 private:
  std::map<std::string, std::map<long, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  GrowthReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
