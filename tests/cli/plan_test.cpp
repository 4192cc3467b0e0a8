// The report planner end to end: generated reports of all eight families give the same values fused, direct
// and statement by statement, on SQLite and PostgreSQL, the statements it must not fuse included; the trace
// names what answered each cell; and a report calculated while the ledger is written agrees with itself.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef VORNIX_WITH_POSTGRESQL
#include <libpq-fe.h>
#endif

#include "cli/run_program.h"
#include "support/mixed_report.h"

namespace {

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<std::vector<std::string>> Rows(const std::string& csv) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(csv);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, ',');) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

// Two calculated tables agree when every value is equal to the cent and every other cell is the same text.
void ExpectSameTables(const std::string& expected, const std::string& actual, const std::string& what) {
  SCOPED_TRACE(what);
  const auto a = Rows(expected), b = Rows(actual);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t r = 0; r < a.size(); ++r) {
    ASSERT_EQ(a[r].size(), b[r].size()) << "row " << r;
    for (std::size_t c = 0; c < a[r].size(); ++c) {
      char* endA = nullptr;
      char* endB = nullptr;
      const double x = std::strtod(a[r][c].c_str(), &endA), y = std::strtod(b[r][c].c_str(), &endB);
      if (!a[r][c].empty() && *endA == '\0' && !b[r][c].empty() && *endB == '\0') {
        EXPECT_NEAR(x, y, 0.005) << "row " << r << " column " << c;
      } else {
        EXPECT_EQ(a[r][c], b[r][c]) << "row " << r << " column " << c;
      }
    }
  }
}

// A cell of a trace file: its statement and the plan that answered it.
struct TracedCell {
  std::string formula, statement, plan, value;
};

std::vector<TracedCell> TracedCells(const std::string& trace) {
  std::vector<TracedCell> cells;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    const auto field = [&line](const char* name) { return line.rfind(name, 0) == 0 ? line.substr(13) : ""; };
    if (line.rfind("  formula:", 0) == 0) cells.push_back({field("  formula:"), "", "", ""});
    if (cells.empty()) continue;
    if (line.rfind("  statement:", 0) == 0) cells.back().statement = field("  statement:");
    if (line.rfind("  plan:", 0) == 0) cells.back().plan = field("  plan:");
    if (line.rfind("  value:", 0) == 0) cells.back().value = field("  value:");
  }
  return cells;
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The cells the planner must leave to run on their own: an author's condition (what the account-set clause
// leaves is one), the other account set's statements, and a period without its table.
bool MustRunDirectly(const TracedCell& cell) {
  return cell.statement.find(" OR ") != std::string::npos || cell.formula.find("ZTBH") != std::string::npos ||
         cell.statement.find("MMYE2002") != std::string::npos || cell.statement.find("MMFL2002") != std::string::npos ||
         StartsWith(cell.statement, "select distinct 8");
}

// Calculates `report` on `db` with each plan and each cell's statement alone, and expects one table; the fused
// run's trace must name a fused query for every cell but those that must run directly.
void ExpectEveryPlanAgrees(const std::string& db, const std::vector<std::string>& extra, const TempDir& dir,
                           std::size_t cells) {
  mixed::Options options;
  options.cells = cells;
  options.seed = 7;
  options.otherAccountSet = true;
  options.missingTable = true;
  const std::string report = dir.File("mixed.csv"), trace = dir.File("trace.txt");
  WriteFile(report, mixed::Report(options));
  const auto calc = [&](std::vector<std::string> args, const std::string& program = VORNIX_CLI_PATH) {
    args.insert(args.begin(), {"calc", "--db", db, report});
    args.insert(args.end(), extra.begin(), extra.end());
    return RunProgram(args, "", program);
  };
  const ProgramResult fused = calc({"--trace", trace});
  const ProgramResult direct = calc({"--plan", "direct"});
  const ProgramResult alone = calc({"--no-reuse"});
  // The same tables answered by fused queries in the database instead of from the rows the program holds.
  const std::string queriedTrace = dir.File("queried.txt");
  setenv("VORNIX_PLAN_HELD_ROWS", "0", 1);
  const ProgramResult queried = calc({"--trace", queriedTrace}, VORNIX_CLI_TESTHOOKS_PATH);
  unsetenv("VORNIX_PLAN_HELD_ROWS");
  // Some cells fail (the missing table): the same ones each time.
  EXPECT_EQ(fused.exitCode, 1) << fused.err.substr(0, 2000);
  for (const ProgramResult* r : {&direct, &alone, &queried}) {
    EXPECT_EQ(r->exitCode, fused.exitCode);
    EXPECT_EQ(r->err, alone.err);
  }
  EXPECT_EQ(fused.err, alone.err);
  ExpectSameTables(alone.out, fused.out, "fused");
  ExpectSameTables(alone.out, direct.out, "direct");
  ExpectSameTables(alone.out, queried.out, "fused queries");
  EXPECT_NE(ReadFile(queriedTrace).find("\nfused query 1:\n  select * from (with P as materialized"),
            std::string::npos);

  std::size_t fusedCells = 0, directCells = 0;
  for (const TracedCell& cell : TracedCells(ReadFile(trace))) {
    SCOPED_TRACE(cell.formula);
    if (MustRunDirectly(cell)) {
      EXPECT_TRUE(StartsWith(cell.plan, "direct")) << cell.plan;
      ++directCells;
    } else {
      EXPECT_TRUE(StartsWith(cell.plan, "fused query ")) << cell.plan << "\n" << cell.statement;
      ++fusedCells;
    }
  }
  EXPECT_EQ(fusedCells + directCells, cells);
  EXPECT_GT(directCells, 0u);
  EXPECT_NE(ReadFile(trace).find("\nfused query 1:\n  select "), std::string::npos);
}

class Plan : public ::testing::Test {
 protected:
  void SetUp() override {
    const ProgramResult r = RunProgram({"demo", "--db", db_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::filesystem::copy_file(db_, other_);
  }
  TempDir dir_;
  std::string db_ = dir_.File("demo.db"), other_ = dir_.File("other.db");
};

TEST_F(Plan, FusedDirectAndStatementByStatementGiveTheSameReport) {
  ExpectEveryPlanAgrees(db_, {"--account-set", "002=" + other_}, dir_, 1500);
}

// The example report: most of its shapes have one statement, whose literals are all bound once; and the same
// with every statement hashed alike.
TEST_F(Plan, AnswersAShapeOfOneStatement) {
  const std::string report = VORNIX_SOURCE_DIR "/demo/demo_report.csv";
  const ProgramResult alone = RunProgram({"calc", "--db", db_, "--no-reuse", report});
  ASSERT_EQ(alone.exitCode, 0) << alone.err;
  for (const char* plan : {"fused", "direct"}) {
    const ProgramResult r = RunProgram({"calc", "--db", db_, "--plan", plan, report});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, alone.out) << plan;
  }
  // Every statement hashed alike: told apart by their texts, each cell keeps its own value.
  setenv("VORNIX_PLAN_COLLIDE", "1", 1);
  const ProgramResult colliding = RunProgram({"calc", "--db", db_, report}, "", VORNIX_CLI_TESTHOOKS_PATH);
  unsetenv("VORNIX_PLAN_COLLIDE");
  EXPECT_EQ(colliding.exitCode, 0) << colliding.err;
  EXPECT_EQ(colliding.out, alone.out);
}

TEST(PostgresPlan, FusedDirectAndStatementByStatementGiveTheSameReport) {
  const char* url = std::getenv("VORNIX_PG_URL");
  if (url == nullptr || *url == '\0') GTEST_SKIP() << "no PostgreSQL server (scripts/pg-test.sh starts one)";
  const char* owner = std::getenv("VORNIX_PG_OWNER_URL");
  TempDir dir;
  const ProgramResult demo = RunProgram({"demo", "--db", owner != nullptr && *owner != '\0' ? owner : url});
  ASSERT_EQ(demo.exitCode, 0) << demo.err;
  const ProgramResult other = RunProgram({"demo", "--db", dir.File("other.db")});
  ASSERT_EQ(other.exitCode, 0) << other.err;
  ExpectEveryPlanAgrees(url, {"--account-set", "002=" + dir.File("other.db")}, dir, 1500);
}

// PostgreSQL hands the program its texts converted to GBK: a range the program decides on bytes must end in
// ASCII literals, and one of Chinese material codes is left to the database. Run after the one above, which
// loads the demo account set.
TEST(PostgresPlan, LeavesARangeOfChineseCodesToTheDatabase) {
  const char* url = std::getenv("VORNIX_PG_URL");
  if (url == nullptr || *url == '\0') GTEST_SKIP() << "no PostgreSQL server (scripts/pg-test.sh starts one)";
  TempDir dir;
  const std::string report = dir.File("ranges.csv"), trace = dir.File("trace.txt");
  WriteFile(report, "=WLJE(2004,3,0,1001:1002,DQYE),=WLJE(2004,3,0,甲1:乙9,DQYE)\n");
  const ProgramResult planned = RunProgram({"calc", "--db", url, report, "--trace", trace});
  const ProgramResult alone = RunProgram({"calc", "--db", url, report, "--no-reuse"});
  ASSERT_EQ(planned.exitCode, 0) << planned.err;
  ASSERT_EQ(alone.exitCode, 0) << alone.err;
  ExpectSameTables(alone.out, planned.out, "planned");
  const std::string text = ReadFile(trace);
  const std::vector<TracedCell> cells = TracedCells(text);
  ASSERT_EQ(cells.size(), 2u);
  // Each cell's fused query: the rows held by the program for the ASCII range, a query in the database for the
  // other.
  const auto queryOf = [&text](const std::string& plan) {
    const std::string head = plan.substr(0, plan.find(','));  // "fused query N"
    const std::size_t at = text.find("\n" + head + ":\n  ");
    return at == std::string::npos ? std::string() : text.substr(at + head.size() + 5, 14);
  };
  EXPECT_EQ(queryOf(cells[0].plan), "select YEB.MAT") << cells[0].plan;
  EXPECT_EQ(queryOf(cells[1].plan), "select * from ") << cells[1].plan;
}

// Consistency under writes. The writer moves quantities from material A to B in the account set's own
// transactions (the balance of March and a pair of movements) and adds receipts to A; the report has, for both,
// February's balance, March's debit and credit movements and March's balance, and March's balance of every
// material of their class beside the class's.
constexpr char kMaterialA[] = "1001001";
constexpr char kMaterialB[] = "1001002";

std::string ConsistencyReport() {
  std::string csv;
  for (const char* m : {kMaterialA, kMaterialB}) {
    const std::string at = std::string(",0,") + m;
    csv += std::string(m) + ",=WLSL(2004,2" + at + ",DQYE),=WLPZSL(2004,3" + at + ",JFFS),=WLPZSL(2004,3" + at +
           ",DFFS),=WLSL(2004,3" + at + ",DQYE)\n";
  }
  csv += "1001,=WLSL(2004,3,0,1001,DQYE)";
  for (int n = 1; n <= 60; ++n) {
    char code[16];
    std::snprintf(code, sizeof code, "1001%03d", n);
    csv += std::string(",=WLSL(2004,3,0,") + code + ",DQYE)";
  }
  return csv + "\n";
}

// The statements of one write, SQL that SQLite and PostgreSQL both take.
std::string WriteScript(int step) {
  const int moved = 1 + step % 7, received = step % 3 == 0 ? 5 : 0;
  const std::string where = " where MANDT='000' and BUKRS='1000' and MATNR=";
  const std::string a = std::string("'") + kMaterialA + "'", b = std::string("'") + kMaterialB + "'";
  const std::string movement = "insert into PSMMPZ (MANDT, BUKRS, GJAHR, BLDAT, SHKZG, MATNR, DMBTR, MENGE) values ";
  std::string sql = "begin;";
  sql += "update MMYE200403 set LBKUM = LBKUM - " + std::to_string(moved - received) + where + a + ";";
  sql += "update MMYE200403 set LBKUM = LBKUM + " + std::to_string(moved) + where + b + ";";
  sql += movement + "('000','1000','2004','20040320','H'," + a + ",0," + std::to_string(moved) + ");";
  sql += movement + "('000','1000','2004','20040320','S'," + b + ",0," + std::to_string(moved) + ");";
  if (received > 0) sql += movement + "('000','1000','2004','20040321','S'," + a + ",0," + std::to_string(received) + ");";
  return sql + "commit;";
}

// Calculates the report `runs` times with each plan while `write` runs the writer's steps, and expects every
// calculated report to keep its identities.
void ExpectConsistentWhileWritten(const std::string& db, const std::function<bool(const std::string&)>& write,
                                  const TempDir& dir, int runs) {
  const std::string report = dir.File("consistency.csv");
  WriteFile(report, ConsistencyReport());
  std::atomic<bool> done{false};
  std::atomic<int> writes{0}, failures{0};
  std::thread writer([&] {
    for (int step = 0; !done; ++step) {
      if (write(WriteScript(step))) ++writes;
      else ++failures;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  for (int run = 0; run < runs; ++run) {
    for (const char* plan : {"fused", "direct"}) {
      SCOPED_TRACE(std::string(plan) + " run " + std::to_string(run));
      const ProgramResult r = RunProgram({"calc", "--db", db, "--plan", plan, report});
      ASSERT_EQ(r.exitCode, 0) << r.err;
      const auto rows = Rows(r.out);
      ASSERT_EQ(rows.size(), 3u);
      for (std::size_t m = 0; m < 2; ++m) {
        ASSERT_EQ(rows[m].size(), 5u);
        // Opening plus debit plus credit (a negative sum) is closing.
        EXPECT_NEAR(std::stod(rows[m][1]) + std::stod(rows[m][2]) + std::stod(rows[m][3]), std::stod(rows[m][4]),
                    0.0005)
            << r.out;
      }
      double parts = 0;
      for (std::size_t c = 2; c < rows[2].size(); ++c) parts += std::stod(rows[2][c]);
      EXPECT_NEAR(parts, std::stod(rows[2][1]), 0.0005) << r.out;
    }
  }
  done = true;
  writer.join();
  EXPECT_GT(writes.load(), 0);
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(Plan, KeepsAReportConsistentWhileTheLedgerIsWritten) {
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open(db_.c_str(), &handle), SQLITE_OK);
  // The report's read transaction holds the writer's commit back until it ends.
  sqlite3_busy_timeout(handle, 60000);
  const auto write = [handle](const std::string& sql) {
    if (sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    sqlite3_exec(handle, "rollback", nullptr, nullptr, nullptr);
    return false;
  };
  ExpectConsistentWhileWritten(db_, write, dir_, 4);
  sqlite3_close(handle);
}

#ifdef VORNIX_WITH_POSTGRESQL
TEST(PostgresPlan, KeepsAReportConsistentWhileTheLedgerIsWritten) {
  const char* url = std::getenv("VORNIX_PG_URL");
  const char* owner = std::getenv("VORNIX_PG_OWNER_URL");
  if (url == nullptr || *url == '\0' || owner == nullptr || *owner == '\0') {
    GTEST_SKIP() << "no PostgreSQL server (scripts/pg-test.sh starts one)";
  }
  TempDir dir;
  const ProgramResult demo = RunProgram({"demo", "--db", owner});
  ASSERT_EQ(demo.exitCode, 0) << demo.err;
  PGconn* conn = PQconnectdb(owner);
  ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
  const auto write = [conn](const std::string& sql) {
    PGresult* res = PQexec(conn, sql.c_str());
    const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
    PQclear(res);
    if (!ok) PQclear(PQexec(conn, "rollback"));
    return ok;
  };
  ExpectConsistentWhileWritten(url, write, dir, 4);
  PQfinish(conn);
}

// Amounts of 1e15 and 9.99e15, negative and positive, and at the limit of numeric(18,2) in another client's rows
// of the tables a report reads: every fused cell is PostgreSQL's own exact sum of its statement's rows.
TEST(PostgresPlan, AnswersEveryCellWithTheDatabasesExactSumBesideLargeAmounts) {
  const char* url = std::getenv("VORNIX_PG_URL");
  const char* owner = std::getenv("VORNIX_PG_OWNER_URL");
  if (url == nullptr || *url == '\0' || owner == nullptr || *owner == '\0') {
    GTEST_SKIP() << "no PostgreSQL server (scripts/pg-test.sh starts one)";
  }
  TempDir dir;
  const ProgramResult demo = RunProgram({"demo", "--db", owner});
  ASSERT_EQ(demo.exitCode, 0) << demo.err;
  const auto exec = [](PGconn* conn, const std::string& sql) {
    PGresult* res = PQexec(conn, sql.c_str());
    const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK || PQresultStatus(res) == PGRES_TUPLES_OK;
    std::string text = ok && PQntuples(res) > 0 && !PQgetisnull(res, 0, 0) ? PQgetvalue(res, 0, 0) : "";
    if (!ok) text = std::string("error: ") + PQerrorMessage(conn);
    PQclear(res);
    return text;
  };
  PGconn* writer = PQconnectdb(owner);
  ASSERT_EQ(PQstatus(writer), CONNECTION_OK) << PQerrorMessage(writer);
  const std::string large =
      "insert into MMYE200403 (MANDT, BUKRS, MATNR, SALK3, LBKUM) values ('001', '1000', '1001001', 1e15, 1), "
      "('001', '1000', '1001002', 9.99e15, 1), ('001', '1000', '2001001', -9.99e15, -1); "
      "insert into PSMMPZ (MANDT, BUKRS, GJAHR, BLDAT, SHKZG, MATNR, DMBTR, MENGE) values "
      "('001', '1000', '2004', '20040310', 'S', '1001001', 9999999999999999.99, 1), "
      "('001', '1000', '2004', '20040311', 'H', '1001002', -9999999999999999.99, -1)";
  ASSERT_EQ(exec(writer, large), "");
  PQfinish(writer);
  mixed::Options options;
  options.cells = 600;
  options.seed = 11;
  const std::string report = dir.File("mixed.csv"), trace = dir.File("trace.txt");
  WriteFile(report, mixed::Report(options));
  const ProgramResult fused = RunProgram({"calc", "--db", url, report, "--trace", trace});
  ASSERT_EQ(fused.exitCode, 0) << fused.err.substr(0, 2000);
  PGconn* reader = PQconnectdb(url);
  ASSERT_EQ(PQstatus(reader), CONNECTION_OK) << PQerrorMessage(reader);
  std::size_t checked = 0;
  for (const TracedCell& cell : TracedCells(ReadFile(trace))) {
    if (cell.plan.rfind("fused query ", 0) != 0) continue;
    SCOPED_TRACE(cell.statement);
    const std::string exact = exec(reader, "select sum(v)::text from (" + cell.statement + ") q(v)");
    ASSERT_EQ(exact.rfind("error: ", 0), std::string::npos) << exact;
    EXPECT_EQ(std::strtod(cell.value.c_str(), nullptr), std::strtod(exact.empty() ? "0" : exact.c_str(), nullptr))
        << exact;
    ++checked;
  }
  PQfinish(reader);
  EXPECT_GT(checked, 500u);
}
#endif

}  // namespace
