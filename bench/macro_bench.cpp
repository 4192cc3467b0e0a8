// The report macros' pass loop on the shapes that once made it slow: a thousand calls beside a 4 MB constant,
// nested and chained calls, and every input of the batch fuzz corpus (its finds among them). Each benchmark is
// named Macro/SHAPE/BYTES, BYTES the formula's length; scripts/bench.sh holds each to 5 ms up to 1 KB and to
// 50 ms beyond.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/macros.h"
#include "fuzz/fuzz_input.h"

namespace {

// The host of one expansion, as the batch fuzz target builds it from an input, or the worked examples' report.
struct Host {
  fuzz::Input in;
  FakeAppClient client;
  fuzz::Context context;
  std::string formula;

  explicit Host(const std::string& bytes)
      : in(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), context(in, 2), formula(in.Text(0)) {
    fuzz::FillClient(client, in, 14, in.Selector() >> 4);
    const char* keys[] = {"HZ_JEDW", "BB_JEDW", "ZW_JYDWBH", "ZW_JYDWLB", "ZW_JYGSXZ", "ZW_JYSSJT", "ZW_JYSYB"};
    for (std::size_t i = 0; i < std::size(keys); ++i) {
      if (in.HostText(24 + i) != nullptr) client.config[keys[i]] = in.Text(24 + i);
    }
  }
};

// A fuzz input holding `formula`, report date 200403 and login date 20040315.
std::string Input(const std::string& formula, const std::string& loginDate = "20040315") {
  std::string texts[19];
  texts[0] = formula;
  texts[2] = "200403";
  texts[18] = loginDate;
  std::string r(1, '\0');
  for (std::size_t i = 0; i < std::size(texts); ++i) r += (i == 0 ? "" : "\x01") + texts[i];
  return r;
}

void Expand(benchmark::State& state, const std::string& bytes) {
  Host host(bytes);
  AnsiString formula;
  for (auto _ : state) {
    formula = host.formula;
    host.client.calls.clear();
    benchmark::DoNotOptimize(ExpandMacroCalls(&host.client, &host.context.report, formula));
  }
}

std::string Calls(int count) {
  std::string r;
  for (int i = 1; i <= count; ++i) r += "+MACRO('@NY@-" + std::to_string(i) + "')";
  return r;
}

struct Shape {
  std::string name;
  std::string input;
};

std::vector<Shape> Shapes() {
  const std::string constant(4 << 20, 'A');
  std::vector<Shape> r = {
      {"calls1000_after_4MB", Input("WLJE(1001,DQYE,X='" + constant + "')" + Calls(1000))},
      {"calls1000_before_4MB", Input("WLJE(1001,DQYE)" + Calls(1000) + "+WLJE(1001,DQYE,X='" + constant + "')")},
      {"calls1000", Input("WLJE(1001,DQYE)" + Calls(1000))},
      {"same_call_10000", Input("WLJE(1001,DQYE)" + [] {
         std::string s;
         for (int i = 0; i < 10000; ++i) s += "+MACRO('@NY@')";
         return s;
       }())},
      {"nested_150", Input(std::string(150, ' ') + [] {
         std::string s;
         for (int i = 0; i < 150; ++i) s += "MACRO(";
         return s + "'@NY@'" + std::string(150, ')');
       }())},
      // Every pass brings the call back with a step more of text: 1000 passes, growing to the bound.
      {"chain_to_bound", Input("X+MACRO(@NR@)", "@@MACRO(@NR@)+YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY")},
      {"chain_short", Input("X+MACRO(@NR@)", "@@MACRO(@NR@)+Y")},
  };
  // The corpus, its finds among it.
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(VORNIX_BATCH_CORPUS)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    std::ifstream file(path, std::ios::binary);
    r.push_back({"corpus_" + path.filename().string(), std::string(std::istreambuf_iterator<char>(file), {})});
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  for (const Shape& shape : Shapes()) {
    const std::size_t bytes = Host(shape.input).formula.size();
    benchmark::RegisterBenchmark(("Macro/" + shape.name + "/" + std::to_string(bytes)).c_str(),
                                 [input = shape.input](benchmark::State& state) { Expand(state, input); })
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
