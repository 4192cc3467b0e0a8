// The planner answering statements from a table's rows held by the program: every answer equal to the
// database's own for the same statement, on data that tempts a program to compare otherwise (nulls, repeated
// values, GBK bytes, empty and inverted ranges, a unit found twice in the dictionary), and the tables the
// program must leave to the database (a blob, a column that is no plain text, a sum that is no number, too
// many rows) answered there, to the same values.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accountset/database.h"
#include "report/plan/decimal.h"
#include "report/plan/plan.h"

namespace {

constexpr char kSchema[] =
    "create table MMYE200403 (MANDT text, BUKRS text, MATNR text, SALK3 numeric(18,2), LBKUM numeric(18,3));"
    "create table PSMMPZ (MANDT text, BUKRS text, MATNR text, BLDAT text, GJAHR text, SHKZG text, "
    "  DMBTR numeric(18,2));"
    "create table HZDWZD (DWZD_BH text, DWZD_MX text, DWZD_SAPCODE text);"
    // Unit 01 is company 1000, twice (a join counts its rows twice); 0101 is 2000; 02 has no company.
    "insert into HZDWZD values ('01', '1', '1000'), ('0101', '1', '1000'), ('0102', '1', '2000'), "
    "  ('02', '1', null), ('03', '0', '3000');"
    "insert into MMYE200403 values ('000', '1000', '1001', 10.25, 1), ('000', '1000', '1001', 5.5, 2), "
    "  ('000', '2000', '1002', 100, 3), ('000', '3000', '1003', 7.75, 4), ('000', null, '1004', 1000, 5), "
    "  ('001', '1000', '1001', 20000, 6), ('000', '1000', null, 300000, 7), ('000', '2000', '10021', 0.5, 8), "
    "  ('000', '1000', '\xD6\xD0\xCE\xC4', 2.25, 9), ('000', '1000', '\xB0\xA1', 40, 10), "
    "  ('000', '2000', '1002', -100, 11);"
    "insert into PSMMPZ values ('000', '1000', '1001', '20040115', '2004', 'S', 1.5), "
    "  ('000', '1000', '1001', '20040220', '2004', 'H', 2.5), ('000', '2000', '1002', '20040310', '2004', 'S', 4), "
    "  ('000', '1000', '1001', '20031201', '2003', 'S', 8), ('000', '1000', '1003', '2004', '2004', 'S', 16), "
    "  ('000', '1000', '1001', null, '2004', 'S', 32);";

// Statements as the library writes them, and as an author's condition adds to them.
const char* const kStatements[] = {
    " select sum(YEB.SALK3) from MMYE200403 YEB where YEB.MATNR>='1001' and YEB.MATNR<='1001A' and "
    "YEB.MANDT='000' group by YEB.MATNR",
    " select sum(YEB.SALK3) from MMYE200403 YEB where YEB.MATNR>='1' and YEB.MATNR<='9A' and YEB.MANDT='000' "
    "group by YEB.MATNR",
    " select -sum(YEB.LBKUM) from MMYE200403 YEB where YEB.MATNR>='1002' and YEB.MATNR<='1002A' and "
    "YEB.MANDT='000' group by YEB.MATNR",
    // Values at both ends of a range, and one just past its start ("1002").
    " select sum(YEB.SALK3) from MMYE200403 YEB where YEB.MATNR>='10021' and YEB.MATNR<='1003' and "
    "YEB.MANDT='000' group by YEB.MATNR",
    // An inverted range, a literal no row holds, a range over GBK bytes.
    " select sum(YEB.SALK3) from MMYE200403 YEB where YEB.MATNR>='1003' and YEB.MATNR<='1001' and "
    "YEB.MANDT='000' group by YEB.MATNR",
    " select sum(YEB.SALK3) from MMYE200403 YEB where YEB.MATNR>='1001' and YEB.MATNR<='1009' and "
    "YEB.MANDT='999' group by YEB.MATNR",
    " select sum(YEB.SALK3) from MMYE200403 YEB where YEB.MATNR>='\xB0\xA1' and YEB.MATNR<='\xD6\xD0\xFF' and "
    "YEB.MANDT='000' group by YEB.MATNR",
    " select sum(YEB.SALK3) from MMYE200403 YEB where YEB.MATNR='1001' and YEB.MANDT='000' group by YEB.MATNR",
    // The unit join: a unit and its sub-units by LIKE, one found twice, one without a company.
    " select sum(YEB.SALK3) from MMYE200403 YEB ,HZDWZD DWZD where YEB.MATNR>='1' and YEB.MATNR<='9A' and "
    "YEB.MANDT='000' and YEB.BUKRS = DWZD_SAPCODE and DWZD.DWZD_BH LIKE '01%' and DWZD.DWZD_MX='1' and "
    "DWZD.DWZD_SAPCODE IS NOT NULL group by YEB.MATNR",
    " select sum(YEB.SALK3) from MMYE200403 YEB ,HZDWZD DWZD where YEB.MATNR>='1' and YEB.MATNR<='9A' and "
    "YEB.MANDT='000' and YEB.BUKRS = DWZD_SAPCODE and DWZD.DWZD_BH LIKE '02%' and DWZD.DWZD_MX='1' and "
    "DWZD.DWZD_SAPCODE IS NOT NULL group by YEB.MATNR",
    // Authors' conditions: brackets and "AND", "<>".
    " select sum(YEB.SALK3) from MMYE200403 YEB where YEB.MATNR>='1' and YEB.MATNR<='9A' and "
    "(YEB.MANDT='000' AND YEB.BUKRS>='2000') and YEB.MANDT='000' group by YEB.MATNR",
    " select sum(YEB.SALK3) from MMYE200403 YEB where YEB.MATNR>='1' and YEB.MATNR<='9A' and "
    "((YEB.BUKRS<>'2000')) and YEB.MANDT='000' group by YEB.MATNR",
    // The document months up to a period, a null and a short date among them.
    " select sum(YEB.DMBTR) from PSMMPZ YEB where YEB.MATNR>='1001' and YEB.MATNR<='1003A' and "
    "YEB.GJAHR='2004' and substr(YEB.BLDAT,5,2)<='02' and YEB.SHKZG='S' and YEB.MANDT='000' group by YEB.MATNR",
    " select sum(YEB.DMBTR) from PSMMPZ YEB where YEB.MATNR>='1001' and YEB.MATNR<='1003A' and "
    "YEB.GJAHR='2004' and substr(YEB.BLDAT,5,2)>='02' and substr(YEB.BLDAT,5,2)<='03' and YEB.MANDT='000' "
    "group by YEB.MATNR",
};

struct Answers {
  std::vector<Outcome> outcomes;
  std::vector<std::string> plans, queries;
};

Answers Answer(Database* db, PlanKind kind, PlanLimits limits = {}) {
  ReportPlan plan(kind, limits);
  plan.KeepQueryTexts();
  std::vector<std::size_t> ids;
  for (const char* statement : kStatements) ids.push_back(plan.Add(db, statement));
  plan.Run();
  Answers out;
  for (std::size_t id : ids) {
    out.outcomes.push_back(plan.outcome(id));
    out.plans.push_back(plan.PlanOf(id));
  }
  out.queries = plan.fusedQueries();
  return out;
}

class Rollup : public ::testing::Test {
 protected:
  // The fixture, changed by `change` (may be empty), opened as calc opens an account set.
  std::unique_ptr<Database> AccountSet(const std::string& change) {
    std::string error;
    {
      const auto writer = OpenSqlite(path_, true, &error);
      EXPECT_NE(writer, nullptr) << error;
      EXPECT_TRUE(writer->Execute(std::string(kSchema) + change, &error)) << error;
    }
    auto db = OpenSqliteAccountSet(path_, AccountSetLimits{}, &error);
    EXPECT_NE(db, nullptr) << error;
    return db;
  }
  void SetUp() override {
    char pattern[] = "/tmp/vornix-rollup-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    path_ = folder_ + "/set.db";
  }
  void TearDown() override {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  std::string folder_, path_;
};

// Whether the fused answers came from rows the program held ("select YEB...") or from a fused query
// ("select * from (with P ...").
bool Held(const Answers& a) {
  for (const std::string& q : a.queries) {
    if (q.rfind("select * from", 0) == 0) return false;
  }
  return !a.queries.empty();
}

void ExpectSameAnswers(const Answers& fused, const Answers& direct) {
  ASSERT_EQ(fused.outcomes.size(), direct.outcomes.size());
  for (std::size_t i = 0; i < fused.outcomes.size(); ++i) {
    SCOPED_TRACE(kStatements[i]);
    EXPECT_TRUE(direct.outcomes[i].ok) << direct.outcomes[i].error;
    EXPECT_TRUE(fused.outcomes[i].ok) << fused.outcomes[i].error;
    // Every value is a sum of quarters: exact in binary, whatever the order of the sum.
    EXPECT_EQ(fused.outcomes[i].value, direct.outcomes[i].value);
    EXPECT_EQ(fused.plans[i].rfind("fused query ", 0), 0u) << fused.plans[i];
    EXPECT_EQ(direct.plans[i].rfind("direct", 0), 0u) << direct.plans[i];
  }
}

TEST_F(Rollup, AnswersAsTheDatabaseDoesFromTheRowsItHolds) {
  const auto db = AccountSet("");
  const Answers fused = Answer(db.get(), PlanKind::kFused), direct = Answer(db.get(), PlanKind::kDirect);
  ExpectSameAnswers(fused, direct);
  EXPECT_TRUE(Held(fused)) << fused.queries.front();
  // Not all zero: the cases reach rows.
  EXPECT_EQ(direct.outcomes[0].value, 15.75);
  EXPECT_EQ(direct.outcomes[8].value, 2 * (10.25 + 5.5) + 100 + 0.5 - 100);
}

// More rows than keys it holds, but few values of what the statements read: summed by them as they stream by.
TEST_F(Rollup, HoldsABigTableSummedByTheValuesItsStatementsRead) {
  const auto db = AccountSet(
      "insert into MMYE200403 with recursive n(i) as (select 1 union all select i + 1 from n where i < 5001) "
      "select '000', '1000', '1001', 0.25, 1 from n;");
  PlanLimits few;
  few.heldRows = 1000;
  const Answers fused = Answer(db.get(), PlanKind::kFused, few), direct = Answer(db.get(), PlanKind::kDirect);
  ExpectSameAnswers(fused, direct);
  EXPECT_TRUE(Held(fused));
  EXPECT_EQ(fused.queries.front(), "select YEB.MATNR, YEB.MANDT, YEB.BUKRS, YEB.SALK3, YEB.LBKUM from MMYE200403 YEB");
  EXPECT_EQ(direct.outcomes[0].value, 15.75 + 5001 * 0.25);
}

// A table of more rows than its few statements would read through the index: they run directly, the other
// table's in a pass.
TEST_F(Rollup, RunsTheFewStatementsOfABigTableDirectly) {
  // More rows than its few statements cost directly (kRowsAStatementCosts each).
  const auto db = AccountSet(
      "insert into MMYE200403 with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
      std::to_string(14 * kRowsAStatementCosts) + ") select '000', '1000', '1001', 0.25, 1 from n;");
  const Answers fused = Answer(db.get(), PlanKind::kFused);
  for (std::size_t i = 0; i < std::size(kStatements); ++i) {
    SCOPED_TRACE(kStatements[i]);
    const bool big = std::string(kStatements[i]).find("MMYE200403") != std::string::npos;
    EXPECT_EQ(fused.plans[i].rfind(big ? "direct, shape " : "fused query ", 0), 0u) << fused.plans[i];
  }
  EXPECT_EQ(fused.queries.size(), 1u);
}

TEST_F(Rollup, LeavesToTheDatabaseWhatItCannotCompareOrSum) {
  struct Case {
    const char* what;
    std::string change;
  };
  const Case cases[] = {
      {"a blob among the materials", "insert into MMYE200403 values ('000', '1000', x'31303031', 1, 1);"
                                     "insert into PSMMPZ values ('000', '1000', x'31303031', '20040101', '2004', "
                                     "'S', 1);"},
      {"a company that is no plain text",
       "drop table MMYE200403; create table MMYE200403 (MANDT text, BUKRS text collate nocase, MATNR text, "
       "SALK3 numeric(18,2), LBKUM numeric(18,3)); insert into MMYE200403 values ('000', '1000', '1001', 1, 1);"
       "drop table PSMMPZ; create table PSMMPZ (MANDT text, BUKRS text, MATNR text, BLDAT text, GJAHR integer, "
       "SHKZG text, DMBTR numeric(18,2)); insert into PSMMPZ values ('000', '1000', '1001', '20040101', 2004, "
       "'S', 1);"},
      {"a sum that is no number", "insert into MMYE200403 values ('000', '1000', '1001', 'x', 1);"
                                  "insert into PSMMPZ values ('000', '1000', '1001', '20040101', '2004', 'S', "
                                  "'0x10');"},
      {"more keys than it holds",
       "insert into MMYE200403 with recursive n(i) as (select 1 union all select i + 1 from n where i < 1001) "
       "select '000', '1000', '2' || i, 0.25, 1 from n;"
       "insert into PSMMPZ with recursive n(i) as (select 1 union all select i + 1 from n where i < 1001) "
       "select '000', '1000', '2' || i, '20040101', '2004', 'S', 0.25 from n;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path_);
    const auto db = AccountSet(c.change);
    PlanLimits few;
    few.heldRows = 1000;
    const Answers fused = Answer(db.get(), PlanKind::kFused, few), direct = Answer(db.get(), PlanKind::kDirect);
    ExpectSameAnswers(fused, direct);
    EXPECT_FALSE(Held(fused));
  }
}

// Every statement hashed alike: the texts alone tell them apart, and each keeps its own answer.
TEST_F(Rollup, TellsStatementsApartByTheirTextsWhenTheirHashesCollide) {
  const auto db = AccountSet("");
  PlanLimits colliding;
  colliding.collideHashes = true;
  const Answers fused = Answer(db.get(), PlanKind::kFused, colliding), direct = Answer(db.get(), PlanKind::kDirect);
  ExpectSameAnswers(fused, direct);
  ReportPlan plan(PlanKind::kFused, colliding);
  EXPECT_EQ(plan.Add(db.get(), kStatements[0]), 0u);
  EXPECT_EQ(plan.Add(db.get(), kStatements[1]), 1u);
  EXPECT_EQ(plan.Add(db.get(), kStatements[0]), 0u);
  EXPECT_EQ(plan.Add(db.get(), "select 1"), 2u);
  EXPECT_EQ(plan.Add(db.get(), "select 1"), 2u);
}

TEST(Decimal, ReadsTheDatabasesTextsExactlyAndRefusesWhatIsNoDecimal) {
  struct Case {
    const char* text;
    const char* at3;  // DecimalText at scale 3 of the value, or "" when it is no decimal or does not fit
  };
  const Case cases[] = {
      {"-12.50", "-12.500"},
      {"0.1", "0.100"},
      {"100", "100.000"},
      {"+7", "7.000"},
      {"1.0e+15", "1000000000000000.000"},  // SQLite's text of a real
      {"1.5e-3", ""},                        // finer than the scale asked: never rounded to it
      {"9999999999999999.99", "9999999999999999.990"},
      {"99999999999999999999999999999999999.999", "99999999999999999999999999999999999.999"},  // 38 digits
      {"999999999999999999999999999999999999.999", ""},  // 39 digits
      {"12a", ""},
      {"1e", ""},
      {"", ""},
      {"-", ""},
      {"0x10", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto value = ParseDecimal(c.text);
    const auto units = value ? ScaledTo(*value, 3) : std::nullopt;
    EXPECT_EQ(units ? DecimalText(*units, 3) : "", std::string(c.at3));
  }
  EXPECT_EQ(DecimalText(-5, 2), "-0.05");
  EXPECT_EQ(DecimalText(0, 2), "0.00");
  EXPECT_EQ(ToDouble(7, 2), 0.07);
}

// Sums of cents beside values of 1e15 and 9.99e15 in other clients' rows, before and after the client's in
// the held rows' order: every sum is the exact sum of the rows' decimals, the nearest double to it.
TEST_F(Rollup, SumsExactlyWhateverElseTheTableHolds) {
  const char* const statements[] = {
      " select sum(YEB.SALK3) from MMYE200403 YEB where YEB.MATNR>='1005' and YEB.MATNR<='1005A' and "
      "YEB.MANDT='000' group by YEB.MATNR",
      " select sum(YEB.SALK3) from MMYE200403 YEB where YEB.MATNR>='1006' and YEB.MATNR<='1006A' and "
      "YEB.MANDT='000' group by YEB.MATNR",
      " select -sum(YEB.SALK3) from MMYE200403 YEB where YEB.MATNR>='1005' and YEB.MATNR<='1007' and "
      "YEB.MANDT='000' group by YEB.MATNR",
      " select sum(YEB.SALK3) from MMYE200403 YEB where YEB.MATNR>='1007' and YEB.MATNR<='1007' and "
      "YEB.MANDT='000' group by YEB.MATNR",
  };
  struct Case {
    const char* large;  // in clients '00' and '001'
    const char* sums[std::size(statements)];
  };
  // 1005: cents; 1006: mixed signs that cancel but for a cent; 1007: values at the limit of numeric(18,2)
  // that SQLite keeps as reals (its text "1.0e+16").
  const Case cases[] = {
      {"1e15", {"0.07", "0.01", "-20000000000000000.08", "20000000000000000"}},
      {"9.99e15", {"0.07", "0.01", "-20000000000000000.08", "20000000000000000"}},
      {"-9.99e15", {"0.07", "0.01", "-20000000000000000.08", "20000000000000000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.large);
    std::filesystem::remove(path_);
    const std::string large = c.large;
    const auto db = AccountSet(
        "insert into MMYE200403 values ('00', '1000', '1005', " + large + ", 1), ('001', '1000', '1005', " +
        large + ", 1), ('000', '1000', '1005', 0.01, 1), ('000', '1000', '1005', 0.02, 1), "
        "('000', '1000', '1005', 0.04, 1), ('000', '1000', '1006', 1234567.89, 1), "
        "('000', '1000', '1006', -1234567.89, 1), ('000', '1000', '1006', 0.01, 1), "
        "('000', '1000', '1007', 9999999999999999.99, 1), ('000', '1000', '1007', 9999999999999999.99, 1);");
    ReportPlan plan(PlanKind::kFused);
    std::vector<std::size_t> ids;
    for (const char* statement : statements) ids.push_back(plan.Add(db.get(), statement));
    plan.Run();
    for (std::size_t i = 0; i < ids.size(); ++i) {
      SCOPED_TRACE(statements[i]);
      EXPECT_EQ(plan.PlanOf(ids[i]).rfind("fused query 1,", 0), 0u) << plan.PlanOf(ids[i]);
      EXPECT_TRUE(plan.outcome(ids[i]).ok) << plan.outcome(ids[i]).error;
      EXPECT_EQ(plan.outcome(ids[i]).value, std::strtod(c.sums[i], nullptr));
    }
  }
}

// A peer connection, opened in the snapshot to read another table at the same time, is held as the connection
// it came from: the same refusals, time limit and stop flag, and the same database.
TEST_F(Rollup, HoldsAPeerToEveryGuardOfItsConnection) {
  // Some 200 million rows of a join: past any time limit of a test.
  static constexpr char kSlow[] =
      "select sum(YEB.SALK3) from MMYE200403 YEB, MMYE200403 A, MMYE200403 B, MMYE200403 C, MMYE200403 D, "
      "MMYE200403 E, MMYE200403 F, MMYE200403 G";
  AccountSet("");
  StopFlag stop{false};
  AccountSetLimits limits;
  limits.timeoutSeconds = 1;
  limits.stop = &stop;
  std::string error;
  const auto db = OpenSqliteAccountSet(path_, limits, &error);
  ASSERT_NE(db, nullptr) << error;
  EXPECT_EQ(db->OpenPeer(&error), nullptr);
  EXPECT_EQ(error, "no snapshot to share");
  ASSERT_TRUE(db->BeginSnapshot(&error)) << error;
  const auto peer = db->OpenPeer(&error);
  ASSERT_NE(peer, nullptr) << error;
  struct Case {
    const char* sql;
    const char* message;
    QueryFailure failure;
  };
  const Case cases[] = {
      {"delete from MMYE200403", "not authorized", QueryFailure::kRefused},
      {"select name from sqlite_master", "access to sqlite_master.name is prohibited", QueryFailure::kRefused},
      {"select randomblob(8)", "not authorized to use function: randomblob", QueryFailure::kRefused},
      {kSlow, kTimeoutMessage, QueryFailure::kTimeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    for (Database* connection : {db.get(), peer.get()}) {
      EXPECT_FALSE(connection->QueryFormula(c.sql, nullptr, &error));
      EXPECT_EQ(error, c.message);
      EXPECT_EQ(connection->lastFailure(), c.failure);
    }
  }
  QueryResult mine, its;
  const char* sum = "select sum(SALK3) from MMYE200403 YEB";
  ASSERT_TRUE(db->QueryFormula(sum, &mine, &error)) << error;
  ASSERT_TRUE(peer->QueryFormula(sum, &its, &error)) << error;
  EXPECT_EQ(its.rows, mine.rows);
  stop = true;
  EXPECT_FALSE(peer->QueryFormula(kSlow, &its, &error));
  EXPECT_EQ(error, kInterruptedMessage);
  EXPECT_EQ(peer->lastFailure(), QueryFailure::kInterrupted);
}

// In WAL mode a writer commits beside the snapshot's readers: no peer shares it.
TEST_F(Rollup, OpensNoPeerOnAnAccountSetInWalMode) {
  AccountSet("pragma journal_mode=wal;");
  std::string error;
  const auto db = OpenSqliteAccountSet(path_, AccountSetLimits{}, &error);
  ASSERT_NE(db, nullptr) << error;
  ASSERT_TRUE(db->BeginSnapshot(&error)) << error;
  EXPECT_EQ(db->OpenPeer(&error), nullptr);
  EXPECT_EQ(error, "an account set in WAL mode shares no snapshot");
}

// A sum whose rows' magnitudes pass 38 digits is left to the database.
TEST_F(Rollup, LeavesASumPastThirtyEightDigitsToTheDatabase) {
  const auto db = AccountSet("insert into MMYE200403 values ('000', '1000', '1001', '9e36', 1), "
                             "('000', '1000', '1001', '9e36', 1), ('000', '1000', '1001', '-9e36', 1);");
  const Answers fused = Answer(db.get(), PlanKind::kFused), direct = Answer(db.get(), PlanKind::kDirect);
  EXPECT_FALSE(Held(fused));
  EXPECT_EQ(fused.outcomes[0].value, direct.outcomes[0].value);
}

}  // namespace
