// Text utilities over formulas of 1 KB to 1 MB. Linear code grows about 1000 times from the first size to the
// last; the summary printed at the end gives that factor for each utility.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/growth.h"
#include "pubfunc/pubfunc.h"

namespace {

// Adds whole pieces only, so the text never ends inside a token and may fall short of the size:
// 1024 bytes of the six-character "field$" give 170 pieces, 1020 characters. The piece must not be
// empty, or the loop would not end.
std::string Fill(const std::string& piece, std::size_t bytes) {
  std::string r;
  r.reserve(bytes + piece.size());
  while (r.size() + piece.size() <= bytes) r += piece;
  return r;
}

// The byte rate is worked out from the nominal size, not from the text's real length. The body has
// to keep its own result alive with DoNotOptimize.
template <typename F>
void Measure(benchmark::State& state, F&& body) {
  for (auto _ : state) body();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_SplitParams(benchmark::State& state) {
  // The closing "x" follows the last piece's comma, so the final parameter is not empty. Each
  // piece also has a comma inside quotes and brackets, which must not split.
  const std::string call = "F(" + Fill("G(1,'a,b'), 12, ", static_cast<std::size_t>(state.range(0))) + "x)";
  TStringList list;
  Measure(state, [&] { SplitParams(call, &list); benchmark::DoNotOptimize(list.Count()); });
}

void BM_SeekTokenID(benchmark::State& state) {
  const std::string f = Fill("abc + 'x' + d1 * ", static_cast<std::size_t>(state.range(0)));
  // The text holds no "missing", so no early match can cut the scan short.
  Measure(state, [&] { benchmark::DoNotOptimize(SeekTokenID(f, "missing")); });
}

void BM_UpperCaseFormula(benchmark::State& state) {
  const std::string f = Fill("wlje('ab', \"cd\") + ", static_cast<std::size_t>(state.range(0)));
  // One buffer for every round: a fresh megabyte each time would time the kernel's page faults, not the scan.
  AnsiString copy;
  Measure(state, [&] {
    // Each round starts again from f, so the copying is part of the measured time.
    copy = f;
    benchmark::DoNotOptimize(UpperCaseFormula(copy).size());
  });
}

void BM_asReplaceID(benchmark::State& state) {
  const std::string f = Fill("@YYYY@-", static_cast<std::size_t>(state.range(0)));
  Measure(state, [&] { benchmark::DoNotOptimize(asReplaceID(f, "@yyyy@", "2004", false).size()); });
}

void BM_PosWith(benchmark::State& state) {
  // In the filled part a letter stands before every "AB"; only the last one follows a "+". For 1
  // KB that is 1023 characters, then "+AB", with its "A" at position 1025.
  const std::string f = Fill("XAB", static_cast<std::size_t>(state.range(0))) + "+AB";
  Measure(state, [&] { benchmark::DoNotOptimize(PosWith(f, "AB", "ABCDEFGHIJKLMNOPQRSTUVWXYZ")); });
}

void BM_AnalyzeString(benchmark::State& state) {
  const std::string f = Fill("field$", static_cast<std::size_t>(state.range(0)));
  // Six is the length of "field$", so this is the number of pieces, 170 for 1 KB; a change of the
  // piece must change it too.
  const int last = static_cast<int>(f.size() / 6);
  Measure(state, [&] { benchmark::DoNotOptimize(AnalyzeString(f, "$", last).size()); });
}

void BM_nRightBracket(benchmark::State& state) {
  const std::size_t half = static_cast<std::size_t>(state.range(0)) / 2;
  // The first bracket's partner is the very last character, so finding it takes the whole text.
  const std::string f = std::string(half, '(') + std::string(half, ')');
  Measure(state, [&] { benchmark::DoNotOptimize(nRightBracket(f, 1)); });
}

}  // namespace

BENCHMARK(BM_SplitParams) VORNIX_SIZES;
BENCHMARK(BM_SeekTokenID) VORNIX_SIZES;
BENCHMARK(BM_UpperCaseFormula) VORNIX_SIZES;
BENCHMARK(BM_asReplaceID) VORNIX_SIZES;
BENCHMARK(BM_PosWith) VORNIX_SIZES;
BENCHMARK(BM_AnalyzeString) VORNIX_SIZES;
BENCHMARK(BM_nRightBracket) VORNIX_SIZES;

int main(int argc, char** argv) { return RunWithGrowthTable(argc, argv, "utility"); }
