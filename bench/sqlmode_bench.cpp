// SQL mode beside the database's own parsing: BuildSQL of ten typical formulas against sqlite3_prepare_v2 of
// the statements it produced, in the same run. The ratio build time / prepare time should stay at most 0.1.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bench/quiet_client.h"
#include "host/appclient.h"
#include "host/hosttext.h"
#include "material/ffwl.h"

namespace {

struct Formula {
  const char* family;
  const char* call;
};

// Each family name must be one of VORNIX_FAMILIES: SetKindOf leaves the previous formula's kind in
// place for a name it does not find.
const Formula kMix[] = {
    {"WLJE", "WLJE_(2004,3,0,1001,DQYE,0)"},
    {"WLSL", "WLSL_(0,0,0,1001:1099,DQYE,WLBH LIKE '10%' AND GSDM='1000')"},
    {"WLPZJE", "WLPZJE_(2004,3,0,1001,JFFS,0)"},
    {"WLPZSL", "WLPZSL_(2004,-1,01,1001,DFLJ,BWART='101')"},
    {"WLPZJE", "WLPZJE_(0,0,0,1001:,JFFS-DFFS,BLDAT>='@YYYY@@MM@01')"},
    {"WLCBJE", "WLCBJE_(2004,3,0,1001,5001:5099,JFLJ,CBZX LIKE '50%')"},
    {"WLCBSL", "WLCBSL_(2004,3,0,1,5001,DFFS,0)"},
    {"WLFLJE", "WLFLJE_(2004,3,0,1001,DQYE,WLFL='A1')"},
    {"WLFLSL", "WLFLSL_(2003,12,0,:1099,DQYE,0)"},
    {"WLJE", "WLJE_(2004,3,0,1001,DQYE,ZTBH=002 AND SUBSTR(WLBH,1,4)='1001')"},
};

// One function object and one in-memory database serve both measurements. The client is declared
// before f, which points to it, and so outlives it.
struct Setup {
  QuietClient client;
  TFFWL f;
  sqlite3* db = nullptr;
  std::vector<std::string> statements;

  Setup() {
    f.pClient = &client;
    f.asReportDate = "200403";
    f.asDefUnit = "01";
    f.asDateKind = "01";
    sqlite3_open(":memory:", &db);
    // SQLite takes columns without types, and preparing a statement needs the tables and columns
    // to exist but no rows. A formula that reads another table or column needs it added here, or
    // its statement will not prepare.
    const char* columns =
        "(MATNR, KOSTL, BUKRS, MANDT, GJAHR, BLDAT, SHKZG, WLFL, GSBER, BWART, SALK3, LBKUM, DMBTR, MENGE, JE, SL)";
    std::string schema = "CREATE TABLE HZDWZD (DWZD_BH, DWZD_MX, DWZD_SAPCODE);";
    for (const char* t : {"PSMMPZ", "PSMMCBPZ", "MMYE200403", "MMYE200402", "MMFL200403", "MMFL200312"}) {
      schema += std::string("CREATE TABLE ") + t + columns + ";";
    }
    sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr);
    for (const Formula& m : kMix) {
      Build(m);
      // A copy is kept, because the next Build works on the same f.
      statements.push_back(f.asSQL);
    }
  }
  ~Setup() { sqlite3_close(db); }

  // The kind and measure the family's entry point would set.
  void SetKindOf(std::string_view family) {
// Expands to one comparison for each family in the list, with the family's name turned into a
// string.
#define VORNIX_BENCH_FAMILY(F, kind, measure) \
  if (family == #F) f.SetFamilyKind(MaterialKind::kind, Measure::measure);
    VORNIX_FAMILIES(VORNIX_BENCH_FAMILY)
#undef VORNIX_BENCH_FAMILY
  }

  // Since f is reused, everything that depends on the formula is set again before BuildSQL: for
  // WLJE the prefixes "WLJE(" and "WLJE_(", then the kind, and the flags back to 0. This work and
  // the copy of the call count in the build time.
  void Build(const Formula& m) {
    f.asUserPrefix = std::string(m.family) + "(";
    f.asStorePrefix = std::string(m.family) + "_(";
    SetKindOf(m.family);
    f.nFlags = 0;
    AnsiString call = m.call;
    f.BuildSQL(call);
  }
  // A failed prepare leaves stmt null, which sqlite3_finalize accepts, so both outcomes take the
  // same path. The time measured includes the finalize.
  bool Prepare(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    const bool ok = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) == SQLITE_OK;
    sqlite3_finalize(stmt);
    return ok;
  }
};

// Built on the first call and then shared. Callers fetch it before their timed loop, so that
// creating the schema is not measured.
Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_BuildSQL(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) {
    for (const Formula& m : kMix) {
      s.Build(m);
      benchmark::DoNotOptimize(s.f.asSQL.data());
    }
  }
  // The 10 is the number of formulas in kMix and must change with it, here and in
  // BM_SqlitePrepare.
  state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_BuildSQL);

void BM_SqlitePrepare(benchmark::State& state) {
  Setup& s = Shared();
  // Every statement is tried once before timing, since one that fails early would pass for a fast
  // one. After SkipWithError the timed loop does not run.
  for (const std::string& sql : s.statements) {
    if (!s.Prepare(sql)) state.SkipWithError(("does not prepare: " + sql).c_str());
  }
  for (auto _ : state) {
    for (const std::string& sql : s.statements) benchmark::DoNotOptimize(s.Prepare(sql));
  }
  state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_SqlitePrepare);

// The ratio over the same mix, timed directly after the benchmarks so that it appears in every run.
template <typename F>
double SecondsPerRound(F&& round) {
  using Clock = std::chrono::steady_clock;
  int rounds = 0;
  const auto start = Clock::now();
  auto now = start;
  // Runs at least one round and stops after the first that ends at 500 ms or later: 25,000 rounds
  // in 0.5 s give 20 us each. The clock reading after each round is included.
  do {
    round();
    ++rounds;
    now = Clock::now();
  } while (now - start < std::chrono::milliseconds(500));
  return std::chrono::duration<double>(now - start).count() / rounds;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  // If a filter left out both benchmarks, the shared setup is built here, still before the timing.
  Setup& s = Shared();
  const double build = SecondsPerRound([&s] {
    for (const Formula& m : kMix) {
      s.Build(m);
      benchmark::DoNotOptimize(s.f.asSQL.data());
    }
  });
  const double prepare = SecondsPerRound([&s] {
    for (const std::string& sql : s.statements) benchmark::DoNotOptimize(s.Prepare(sql));
  });
  // The times are for a whole round of ten formulas, not for one: 20 us against 250 us gives a
  // ratio of 0.080.
  std::printf("SQL mode, ten formulas: build %.3f us, sqlite3_prepare_v2 %.3f us, ratio build/prepare %.3f "
              "(goal at most 0.1)\n",
              build * 1e6, prepare * 1e6, build / prepare);
  benchmark::Shutdown();
  return 0;
}
