// The vornix command line on a PostgreSQL account set: the demo account set loaded into the server that
// scripts/pg-test.sh starts, through the owner's address ($VORNIX_PG_OWNER_URL), and every answer, read through
// the reader's ($VORNIX_PG_URL), compared with the same command on SQLite.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/run_program.h"

namespace {

TEST(Postgres, AnswersAsSqliteDoesOnTheDemoAccountSet) {
  const char* url = std::getenv("VORNIX_PG_URL");
  if (url == nullptr || *url == '\0') GTEST_SKIP() << "no PostgreSQL server (scripts/pg-test.sh starts one)";
  // Without an owner of its own, the one address both loads and reads.
  const char* owner = std::getenv("VORNIX_PG_OWNER_URL");
  TempDir dir;
  const std::string sqlite = dir.File("demo.db"), pg = url;

  const ProgramResult demoSqlite = RunProgram({"demo", "--db", sqlite});
  const ProgramResult demoPg = RunProgram({"demo", "--db", owner != nullptr && *owner != '\0' ? owner : url});
  ASSERT_EQ(demoSqlite.exitCode, 0) << demoSqlite.err;
  ASSERT_EQ(demoPg.exitCode, 0) << demoPg.err;
  // The same example report, after the line that names the database.
  EXPECT_EQ(demoPg.out.substr(demoPg.out.find('\n')), demoSqlite.out.substr(demoSqlite.out.find('\n')));

  struct Case {
    const char* what;
    std::vector<std::string> args;  // run with --db each database in turn
  };
  const Case cases[] = {
      {"balance", {"fetch", "WLJE(1001,DQYE)"}},
      {"quantity of the year before", {"fetch", "WLSL(2003,12,1:3,DQYE)"}},
      {"credit movements", {"fetch", "WLPZJE(1:3,DFFS)"}},
      {"cumulative debit", {"fetch", "WLPZSL(1002,JFLJ)"}},
      {"cost centre", {"fetch", "WLCBJE(1:3,100020,DFLJ)"}},
      {"material class", {"fetch", "WLFLJE(1:3,DQYE,WLFL='2001')"}},
      {"unit join", {"fetch", "WLJE(0,0,01,1:3,DQYE)"}},
      {"Chinese condition", {"fetch", "WLJE(1001,DQYE,WLMC LIKE '圆钢%')"}},
      {"second client", {"fetch", "WLJE(1:3,DQYE,JTDM='800')"}},
      {"rows, in the order of material and cost centre", {"fetch", "--rows", "WLCBSL(1:3,100010,DFFS)"}},
      {"no rows", {"fetch", "WLJE(9,DQYE)"}},
      {"missing table", {"fetch", "--report-date", "200501", "WLJE(1001,DQYE)"}},
      {"statement", {"sql", "--trace", "WLPZJE_(0,0,0101,1001,DFFS,0)"}},
      {"example report", {"calc", VORNIX_SOURCE_DIR "/demo/demo_report.csv"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramResult results[2];
    for (int i = 0; i < 2; ++i) {
      std::vector<std::string> args = c.args;
      args.insert(args.begin() + 1, {"--db", i == 0 ? sqlite : pg});
      results[i] = RunProgram(args);
    }
    EXPECT_EQ(results[1].exitCode, results[0].exitCode) << results[1].err;
    EXPECT_EQ(results[1].out, results[0].out);
    if (results[0].exitCode == 0) {
      EXPECT_EQ(results[1].err, "");
    }
  }
  // A PostgreSQL account set switched to from the SQLite one.
  const ProgramResult switched =
      RunProgram({"fetch", "--db", sqlite, "--account-set", "002=" + pg, "WLJE(1001,DQYE,ZTBH=002)"});
  const ProgramResult direct = RunProgram({"fetch", "--db", sqlite, "WLJE(1001,DQYE)"});
  EXPECT_EQ(switched.exitCode, 0) << switched.err;
  EXPECT_EQ(switched.out, direct.out);
}

}  // namespace
