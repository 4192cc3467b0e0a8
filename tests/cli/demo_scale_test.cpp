// `vornix demo --scale N`: the demo account set with N times the movements of every month. The plain account
// set stays the one the example report's numbers come from; at any scale every balance is still the previous
// one plus the month's debit and minus its credit movements.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cli/run_program.h"

namespace {

// The first column of the first row of `sql` on the SQLite file `db`; NaN when there is none.
double Scalar(const std::string& db, const std::string& sql) {
  sqlite3* handle = nullptr;
  sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  double v = NAN;
  if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW &&
      sqlite3_column_type(stmt, 0) != SQLITE_NULL) {
    v = sqlite3_column_double(stmt, 0);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(handle);
  return v;
}

double Rows(const std::string& db, const std::string& table) { return Scalar(db, "select count(*) from " + table); }

std::vector<std::string> Periods() {
  std::vector<std::string> periods;
  for (const char* year : {"2003", "2004"}) {
    for (int month = 1; month <= 12; ++month) {
      periods.push_back(year + std::string(month < 10 ? "0" : "") + std::to_string(month));
    }
  }
  return periods;
}

// The plain account set and one at scale 3, made once for the tests that read them.
class DemoScale : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const std::vector<std::string> plain = {"demo", "--db", Plain()};
    const std::vector<std::string> scaled = {"demo", "--db", Scaled(), "--scale", "3"};
    for (const std::vector<std::string>& args : {plain, scaled}) {
      const ProgramResult r = RunProgram(args);
      if (r.exitCode != 0) made_ += args[2] + ": " + r.err;
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string Plain() { return dir_->File("plain.db"); }
  static std::string Scaled() { return dir_->File("scale3.db"); }
  static TempDir* dir_;
  static std::string made_;  // what went wrong while making them
};
TempDir* DemoScale::dir_ = nullptr;
std::string DemoScale::made_;

TEST_F(DemoScale, WithoutScaleIsTheAccountSetWhoseNumbersTheExampleReportShows) {
  ASSERT_EQ(made_, "");
  struct Case {
    const char* formula;
    const char* value;
  };
  const Case cases[] = {
      {"WLJE(1001,DQYE)", "2388792.66"},           // a class's balance, March 2004
      {"WLPZJE(1001,DFFS)", "-650626.46"},         // its credit movements of the month
      {"WLJE(2003,12,1:3,DQYE)", "7759634.84"},    // every material at the end of 2003
      {"WLSL(1:3,DQYE)", "76129"},                 // every material's quantity
      {"WLPZJE(1:3,DFLJ)", "-6396067.33"},         // the year's credit movements
      {"WLCBSL(1:3,100010,DFFS)", "-2592"},        // a cost centre's issues
      {"WLJE(1:3,DQYE,JTDM='800')", "502710.45"},  // the second client
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    const ProgramResult r = RunProgram({"fetch", "--db", Plain(), c.formula});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::string(c.value) + "\n");
  }
  EXPECT_EQ(Rows(Plain(), "PSMMPZ"), 12786);
  EXPECT_EQ(Rows(Plain(), "PSMMCBPZ"), 8113);
  EXPECT_EQ(Rows(Plain(), "MMYE200403"), 294);
}

TEST_F(DemoScale, MultipliesTheMovementsOfEveryMonthAndKeepsTheMaterialsAndCompanies) {
  ASSERT_EQ(made_, "");
  for (const char* table : {"PSMMPZ", "PSMMCBPZ"}) {
    SCOPED_TRACE(table);
    EXPECT_NEAR(Rows(Scaled(), table) / Rows(Plain(), table), 3.0, 0.1);
  }
  // The same materials of the same companies, only more documents for each.
  const char* const balances = "select count(*) from (select distinct MANDT, BUKRS, MATNR from MMYE200412)";
  EXPECT_EQ(Scalar(Scaled(), balances), Scalar(Plain(), balances));
  EXPECT_EQ(Scalar(Scaled(), "select count(distinct MBLNR) from PSMMPZ"), Rows(Scaled(), "PSMMPZ"));
  // Every document dated on a day that every month has, in its financial year (the year formulas select by).
  EXPECT_EQ(Scalar(Scaled(), "select count(*) from PSMMPZ where substr(BLDAT, 7) not between '01' and '28' "
                             "or length(BLDAT) != 8 or substr(BLDAT, 1, 4) != GJAHR"),
            0);
  // A cost-centre document for every movement with a cost centre, with its amount and quantity.
  EXPECT_EQ(Rows(Scaled(), "PSMMCBPZ"), Scalar(Scaled(), "select count(*) from PSMMPZ where KOSTL is not null"));
  EXPECT_EQ(Scalar(Scaled(), "select count(*) from PSMMPZ p join PSMMCBPZ c on c.MBLNR = p.MBLNR and c.JE = p.DMBTR "
                             "and c.SL = p.MENGE and c.KOSTL = p.KOSTL and c.BLDAT = p.BLDAT"),
            Rows(Scaled(), "PSMMCBPZ"));
}

TEST_F(DemoScale, EveryBalanceIsThePreviousOnePlusTheMonthsMovementsAtEveryScale) {
  ASSERT_EQ(made_, "");
  const std::vector<std::string> periods = Periods();
  for (const std::string& db : {Plain(), Scaled()}) {
    for (std::size_t i = 1; i < periods.size(); ++i) {
      const std::string& p = periods[i];
      SCOPED_TRACE(db + " " + p);
      // Each material of each company: the month's movements by debit ('S') and credit ('H').
      const std::string moved =
          "(select MANDT, BUKRS, MATNR, sum(case SHKZG when 'S' then DMBTR when 'H' then -DMBTR end) as JE, "
          "sum(case SHKZG when 'S' then MENGE when 'H' then -MENGE end) as SL from PSMMPZ "
          "where substr(BLDAT, 1, 6) = '" + p + "' group by MANDT, BUKRS, MATNR)";
      const std::string joined = " from MMYE" + p + " c join MMYE" + periods[i - 1] +
                                 " o using (MANDT, BUKRS, MATNR) left join " + moved +
                                 " m using (MANDT, BUKRS, MATNR)";
      EXPECT_EQ(Scalar(db, "select count(*)" + joined), Rows(db, "MMYE" + p));
      EXPECT_EQ(Scalar(db, "select count(*)" + joined +
                               " where abs(o.SALK3 + coalesce(m.JE, 0) - c.SALK3) > 0.005"
                               " or o.LBKUM + coalesce(m.SL, 0) != c.LBKUM"),
                0);
      // No movement of the month outside the balances it moves.
      EXPECT_EQ(Scalar(db, "select count(*) from " + moved + " m left join MMYE" + p +
                               " c using (MANDT, BUKRS, MATNR) where c.MATNR is null"),
                0);
      // Issues never take more than there is.
      EXPECT_GT(Scalar(db, "select min(LBKUM) from MMYE" + p), 0);
    }
  }
}

TEST(DemoScaleOption, RefusesAScaleOutsideOneToAThousand) {
  struct Case {
    const char* scale;
    const char* err;
  };
  const Case cases[] = {
      {"0", "--scale: Value 0 not in range 1 to 1000\n"},
      {"1001", "--scale: Value 1001 not in range 1 to 1000\n"},
      {"-1", "--scale: Value -1 not in range 1 to 1000\n"},
      {"2.5", "--scale: Value 2.5 not in range 1 to 1000\n"},
      {"many", "--scale: Value many not in range 1 to 1000\n"},
  };
  TempDir dir;
  const std::string db = dir.File("demo.db");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    const ProgramResult r = RunProgram({"demo", "--db", db, "--scale", c.scale});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(db));
  }
}

// The script reaches the server in pieces inside one transaction; the numbers are those of SQLite. The plain
// account set is loaded again afterwards, as the other PostgreSQL tests expect to find it.
TEST(PostgresDemoScale, LoadsTheSameAccountSetAsOnSqlite) {
  const char* reader = std::getenv("VORNIX_PG_URL");
  if (reader == nullptr || *reader == '\0') GTEST_SKIP() << "no PostgreSQL server (scripts/pg-test.sh starts one)";
  const char* owner = std::getenv("VORNIX_PG_OWNER_URL");
  const std::string pg = owner != nullptr && *owner != '\0' ? owner : reader;
  TempDir dir;
  const ProgramResult sqlite = RunProgram({"demo", "--db", dir.File("demo.db"), "--scale", "2"});
  const ProgramResult server = RunProgram({"demo", "--db", pg, "--scale", "2"});
  ASSERT_EQ(sqlite.exitCode, 0) << sqlite.err;
  ASSERT_EQ(server.exitCode, 0) << server.err;
  // The same example report, after the line that names the database.
  EXPECT_EQ(server.out.substr(server.out.find('\n')), sqlite.out.substr(sqlite.out.find('\n')));
  const ProgramResult plain = RunProgram({"demo", "--db", pg});
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
}

}  // namespace
