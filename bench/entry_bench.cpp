// The three per-cell mode entry points through their records, from a 1 KB to a 1 MB call text: a condition of
// many clauses, the way a long report formula grows. Prints the growth factor 1 KB -> 1 MB of each (goal at
// most 1500, i.e. linear).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/growth.h"
#include "bench/quiet_client.h"
#include "boundary/entrypoints.h"
#include "boundary/records.h"

namespace {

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

BENCHMARK(BM_StorageMode) VORNIX_SIZES;
BENCHMARK(BM_UserMode) VORNIX_SIZES;
BENCHMARK(BM_SQLMode) VORNIX_SIZES;

int main(int argc, char** argv) { return RunWithGrowthTable(argc, argv, "entry point"); }
