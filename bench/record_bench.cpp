// What the recording library adds to a call: SQL mode and the batch calculation of one cell, called directly
// on the library and through libvornix-record.so writing its log (the goal: at most 10 us more a call).
// VORNIX_RECORD_BENCH_RECORDER names another recorder to measure (an earlier build, say).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>
#include <vornix/vornix.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A host whose operations answer at once; the texts the library leaves are freed by the next call.
int VORNIX_CALL Switch(VornixClient*, int, const char*, int) { return 1; }
const char* VORNIX_CALL Year(VornixClient*, int) { return "2004"; }
const char* VORNIX_CALL Config(VornixClient*, const char*, const char* def) { return def; }
const char* VORNIX_CALL ConfigForYear(VornixClient*, const char*, const char*, const char*, int) { return "800"; }
void VORNIX_CALL Bracket(VornixClient*) {}
constexpr VornixClientOps kClientOps = {Switch, Year, Config, ConfigForYear, Bracket, Bracket};
void VORNIX_CALL SetActive(VornixDataSet*, int) {}
void VORNIX_CALL SetServer(VornixDataSet*, VornixClient*) {}
void VORNIX_CALL SetProvider(VornixDataSet*, const char*) {}
constexpr VornixDataSetOps kDataSetOps = {SetActive, SetServer, SetProvider};
int VORNIX_CALL Init(VornixResult*) { return 1; }
constexpr VornixResultOps kResultOps = {Init};

struct Host {
  VornixClient client{};
  VornixReport report{};
  VornixDataSet dataSet{};
  VornixResult result{};
  char year[5] = "2004", login[9] = "20040315", date[7] = "200403";
  Host() {
    client.ops = &kClientOps;
    client.nPeriodCount = 12;
    client.pszCurrentYear = year;
    client.pszLoginDate = login;
    report.pszReportDate = date;
    dataSet.ops = &kDataSetOps;
    result.ops = &kResultOps;
    result.pDataSet = &dataSet;
  }
  ~Host() {
    for (char* text : {client.pszSQL, client.pszTrace, client.pszClientCode}) std::free(text);
  }
};

VornixEntry Entry(void* library, const char* name) {
  void* symbol = library != nullptr ? dlsym(library, name) : nullptr;
  if (symbol == nullptr) {
    std::fprintf(stderr, "record_bench: no %s\n", name);
    std::exit(1);
  }
  VornixEntry e;
  std::memcpy(&e, &symbol, sizeof e);
  return e;
}

void* g_direct = nullptr;
void* g_recorder = nullptr;

void SqlMode(benchmark::State& state, void* const& library) {
  Host h;
  const VornixEntry sql = Entry(library, "WLJE_SQLMode");
  VornixSqlRequest r{};
  r.pClient = &h.client;
  r.pszCall = "WLJE_(0,0,0101,1001:2001,DQYE,WLMC LIKE '%A%')";
  r.pszReportDate = "200403";
  for (auto _ : state) benchmark::DoNotOptimize(sql(&r));
}

void Calculate(benchmark::State& state, void* const& library) {
  Host h;
  const VornixEntry calc = Entry(library, "WLCBJE_Calculate");
  VornixCalcRequest r{};
  r.pClient = &h.client;
  r.pszFormula = "WLCBJE_(0,0,0,1001,100010,DFFS,0)";
  r.pReport = &h.report;
  r.pResult = &h.result;
  for (auto _ : state) benchmark::DoNotOptimize(calc(&r));
}

// A report's cells one after another: each call's statement and trace are new, and the log holds them at the
// client before the call and again where the library leaves the new ones.
void CalculateCells(benchmark::State& state, void* const& library) {
  Host h;
  const VornixEntry calc = Entry(library, "WLCBJE_Calculate");
  const char* const formulas[] = {"WLCBJE_(0,0,0,1001,100010,DFFS,0)", "WLCBJE_(0,0,0,1002,100010,DFFS,0)"};
  VornixCalcRequest r{};
  r.pClient = &h.client;
  r.pReport = &h.report;
  r.pResult = &h.result;
  unsigned cell = 0;
  for (auto _ : state) {
    r.pszFormula = formulas[++cell & 1];
    benchmark::DoNotOptimize(calc(&r));
  }
}

// A recorded call adds up to a few kilobytes to the log: a fixed count keeps it to a few hundred megabytes.
constexpr int kRecordedCalls = 100000;
BENCHMARK_CAPTURE(SqlMode, direct, g_direct);
BENCHMARK_CAPTURE(SqlMode, recorded, g_recorder)->Iterations(kRecordedCalls);
BENCHMARK_CAPTURE(Calculate, direct, g_direct);
BENCHMARK_CAPTURE(Calculate, recorded, g_recorder)->Iterations(kRecordedCalls);
BENCHMARK_CAPTURE(CalculateCells, direct, g_direct);
BENCHMARK_CAPTURE(CalculateCells, recorded, g_recorder)->Iterations(kRecordedCalls);

}  // namespace

int main(int argc, char** argv) {
  const std::string log = "/tmp/vornix-record-bench-" + std::to_string(getpid()) + ".log";
  setenv("VORNIX_RECORD_TARGET", VORNIX_LIBRARY_PATH, 1);
  setenv("VORNIX_RECORD_LOG", log.c_str(), 1);
  g_direct = dlopen(VORNIX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  const char* recorder = std::getenv("VORNIX_RECORD_BENCH_RECORDER");
  if (recorder == nullptr || *recorder == '\0') recorder = VORNIX_RECORDER_PATH;
  g_recorder = dlopen(recorder, RTLD_NOW | RTLD_LOCAL);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(log.c_str());
  return 0;
}
