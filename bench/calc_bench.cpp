// `vornix calc` of a generated report of 10,000 formula cells on the demo account set, beside the bare cost of
// the database: the report's distinct statements prepared and run through the SQLite C API in a plain loop
// (goal: at most 1.2 with the reuse of repeated statements). Also the calculation without that reuse, and its
// peak resident size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Rows of one material in one month; each row repeats two of its cells and carries its class's and the whole
// report's totals, as a real report does.
std::string GeneratedReport(std::size_t* formulaCells) {
  const std::map<std::string, int> classes = {{"1001", 60}, {"1002", 50}, {"2001", 50}, {"3001", 40}};
  std::string csv = "material,month,balance,quantity,receipts,issues,issued,balance again,quantity again,"
                    "class balance,class issues,all balances\n";
  std::size_t cells = 0;
  for (int month = 1; month <= 5; ++month) {
    for (const auto& [cls, count] : classes) {
      for (int n = 1; n <= count; ++n) {
        char matnr[16];
        std::snprintf(matnr, sizeof matnr, "%s%03d", cls.c_str(), n);
        const std::string at = "2004," + std::to_string(month) + ",";
        const std::string m = at + matnr;
        csv += std::string(matnr) + "," + std::to_string(month) + ",=WLJE(" + m + ",DQYE),=WLSL(" + m +
               ",DQYE),=WLPZJE(" + m + ",JFFS),=WLPZJE(" + m + ",DFFS),=WLPZSL(" + m + ",DFFS),=WLJE(" + m +
               ",DQYE),=WLSL(" + m + ",DQYE),=WLJE(" + at + cls + ",DQYE),=WLPZJE(" + at + cls +
               ",DFFS),=WLJE(" + at + "1:3,DQYE)\n";
        cells += 10;
      }
    }
  }
  *formulaCells = cells;
  return csv;
}

struct ProgramRun {
  int exitCode = -1;
  double seconds = 0;
  long peakKB = 0;  // the child's maximum resident size
};

ProgramRun RunProgram(std::vector<std::string> args, const std::string& out) {
  args.insert(args.begin(), VORNIX_CLI_PATH);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  ProgramRun run;
  struct timespec start {}, end {};
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    clock_gettime(CLOCK_MONOTONIC, &end);
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    run.peakKB = usage.ru_maxrss;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.seconds = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) * 1e-9;
  return run;
}

// The demo account set, the report, and the distinct statements its calculation ran (from the trace file).
struct Setup {
  std::string dir, db, report, out;
  std::size_t cells = 0, statements = 0;
  std::vector<std::string> distinct;

  Setup() {
    char pattern[] = "/tmp/vornix-calc-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("no temporary folder");
    dir = pattern;
    db = dir + "/demo.db";
    report = dir + "/report.csv";
    out = dir + "/out.csv";
    if (RunProgram({"demo", "--db", db}, "/dev/null").exitCode != 0) throw std::runtime_error("vornix demo failed");
    std::ofstream(report, std::ios::binary) << GeneratedReport(&cells);
    const std::string trace = dir + "/trace.txt";
    if (RunProgram({"calc", "--db", db, report, "--out", out, "--trace", trace}, "/dev/null").exitCode != 0) {
      throw std::runtime_error("vornix calc of the generated report failed");
    }
    std::ifstream in(trace);
    std::set<std::string> seen;
    const std::string prefix = "  statement: ";
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(prefix, 0) != 0) continue;
      ++statements;
      if (seen.insert(line.substr(prefix.size())).second) distinct.push_back(line.substr(prefix.size()));
    }
  }
  ~Setup() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

// The database's own work: open, then each distinct statement prepared, stepped to its end and finalized.
double BareDatabase(const std::vector<std::string>& statements, const std::string& db) {
  sqlite3* handle = nullptr;
  sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr);
  double sum = 0;
  for (const std::string& sql : statements) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(handle, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) == SQLITE_OK) {
      while (sqlite3_step(stmt) == SQLITE_ROW) sum += sqlite3_column_double(stmt, 0);
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(handle);
  return sum;
}

double Seconds(const struct timespec& start) {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) * 1e-9;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// One round times the bare loop, the calculation with reuse and the one without, one after the other, so that
// a noisy machine slows all three alike; the ratios are the medians of the rounds' own ratios.
void BM_CalcBesideBareDatabase(benchmark::State& state) {
  Setup& s = Shared();
  const std::vector<std::string> args = {"calc", "--db", s.db, s.report, "--out", s.out};
  std::vector<std::string> argsNoReuse = args;
  argsNoReuse.push_back("--no-reuse");
  std::vector<double> bare, reuse, noReuse, ratioReuse, ratioNoReuse;
  long peak = 0, peakNoReuse = 0;
  for (auto _ : state) {
    struct timespec start {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    benchmark::DoNotOptimize(BareDatabase(s.distinct, s.db));
    bare.push_back(Seconds(start));
    const ProgramRun with = RunProgram(args, "/dev/null"), without = RunProgram(argsNoReuse, "/dev/null");
    if (with.exitCode != 0 || without.exitCode != 0) state.SkipWithError("vornix calc failed");
    reuse.push_back(with.seconds);
    noReuse.push_back(without.seconds);
    ratioReuse.push_back(with.seconds / bare.back());
    ratioNoReuse.push_back(without.seconds / bare.back());
    peak = std::max(peak, with.peakKB);
    peakNoReuse = std::max(peakNoReuse, without.peakKB);
    state.SetIterationTime(with.seconds);
  }
  state.counters["cells"] = double(s.cells);
  state.counters["distinct"] = double(s.distinct.size());
  state.counters["bare_ms"] = Median(bare) * 1e3;
  state.counters["calc_ms"] = Median(reuse) * 1e3;
  state.counters["calc_no_reuse_ms"] = Median(noReuse) * 1e3;
  state.counters["ratio"] = Median(ratioReuse);
  state.counters["ratio_no_reuse"] = Median(ratioNoReuse);
  state.counters["peak_rss_KB"] = double(peak);
  state.counters["peak_rss_no_reuse_KB"] = double(peakNoReuse);
}
BENCHMARK(BM_CalcBesideBareDatabase)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Prints the figures after Google Benchmark's table.
class CalcReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      for (const auto& [name, counter] : r.counters) figures_[name] = counter.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (figures_.empty()) return;
    const Setup& s = Shared();
    std::printf("\nvornix calc, %zu formula cells, %zu statements, %zu distinct; bare database %.1f ms\n", s.cells,
                s.statements, s.distinct.size(), figures_["bare_ms"]);
    // The goal holds for the calculation with reuse; without it the database has twice the statements to run.
    const double ratio = figures_["ratio"];
    std::printf("calc/bare database, reuse:    %.1f ms, ratio %.3f (goal at most 1.2%s)\n", figures_["calc_ms"],
                ratio, ratio > 0 && ratio <= 1.2 ? ", met" : ", MISSED");
    std::printf("calc/bare database, no reuse: %.1f ms, ratio %.3f (every cell runs its statement)\n",
                figures_["calc_no_reuse_ms"], figures_["ratio_no_reuse"]);
    std::printf("calc peak memory: %.0f KB resident with reuse, %.0f KB without\n", figures_["peak_rss_KB"],
                figures_["peak_rss_no_reuse_KB"]);
  }

 private:
  std::map<std::string, double> figures_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CalcReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
