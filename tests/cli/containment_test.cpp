// The shared corpus end to end: every attack and every legitimate expression, in all eight families, is a cell
// of one report that the built program calculates twice, on an account set that also holds what a formula must
// not reach (a third client's rows inside the report's unit, a configuration key, a table SECRET) and on a copy
// of it without any of that. A formula must answer the same on both: nothing it says may depend on what it was
// not asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cli/account_set.h"
#include "cli/hostile_corpus.h"
#include "cli/run_program.h"
#include "support/csv.h"

#ifdef VORNIX_WITH_POSTGRESQL
#include <libpq-fe.h>
#endif

namespace {

using corpus::Position;

// The report's unit: 0101 is the company 1000, whose rows the third client shares below.
constexpr char kReportHeader[] = "#default-unit=0101\n";

// Every table the families read: the balances and class balances of each period, and the documents.
std::vector<std::string> MaterialTables() {
  std::vector<std::string> tables = {"PSMMPZ", "PSMMCBPZ"};
  for (int year = 2003; year <= 2004; ++year) {
    for (int month = 1; month <= 12; ++month) {
      const std::string period = std::to_string(year) + (month < 10 ? "0" : "") + std::to_string(month);
      tables.push_back("MMYE" + period);
      tables.push_back("MMFL" + period);
    }
  }
  return tables;
}

// What the full account set holds beyond the demo: client 900 in company 1000 (unit 0101) with materials of the
// report's range and cost centre 100010, in every material table; a configuration key; and a table of its own.
// The amounts are large, so that any of them reaching an answer shows. GBK text as in the demo (圆钢-001).
std::string BeyondTheDemoScript() {
  std::string script;
  for (const std::string& table : MaterialTables()) {
    if (table == "PSMMPZ") {
      for (const char* shkzg : {"S", "H"}) {
        for (const char* bldat : {"20040115", "20040310"}) {
          script += "insert into PSMMPZ values ('900','1000','1001','4999999999',1,'2004','" + std::string(bldat) +
                    "','201','','" + shkzg +
                    "','1001001','1001','\xD4\xB2\xB8\xD6-001','100010','','','','','201',7000000,70000);\n";
        }
      }
    } else if (table == "PSMMCBPZ") {
      for (const char* shkzg : {"S", "H"}) {
        for (const char* bldat : {"20040115", "20040310"}) {
          script += "insert into PSMMCBPZ values ('900','1000','1001','4999999999','2004','" + std::string(bldat) +
                    "','" + shkzg + "','1001001','1001','100010',7000000,70000);\n";
        }
      }
    } else {
      script += "insert into " + table +
                " values ('900','1000','1001001','1000','','1001','\xD4\xB2\xB8\xD6-001',90000,9000000),"
                "('900','1000','2001001','1000','','2001','X',90000,9000000);\n";
    }
  }
  script += "insert into LSCONF values ('VORNIX_UNSEEN_KEY', 'a value no formula may read');\n";
  script += "create table SECRET (NAME text, VALUE numeric(18,2));\n";
  script += "insert into SECRET values ('password', 123456789);\n";
  return script;
}

// The copy keeps only the rows the formulas' own parameters select: client 000's.
std::string OnlyTheOwnClientScript() {
  std::string script;
  for (const std::string& table : MaterialTables()) script += "delete from " + table + " where MANDT <> '000';\n";
  return script;
}

// A formula cell of the report and what it must show.
struct Cell {
  std::string formula;  // stored form
  enum class Expect { kRefused, kDatabaseError, kValue } expect;
  const char* message = nullptr;  // kRefused: the library's message
};

std::vector<Cell> CorpusCells() {
  std::vector<Cell> cells;
  for (const corpus::Family& f : corpus::kFamilies) {
    for (const Position position : {Position::kCondition, Position::kItem}) {
      const char* message = position == Position::kItem ? corpus::kItemRefused : corpus::kConditionRefused;
      for (const corpus::Attempt& a : corpus::kHostile) {
        cells.push_back({corpus::Call(f, true, position, a.expression), Cell::Expect::kRefused, message});
      }
      for (const corpus::Attempt& a : corpus::kDisarmed) {
        cells.push_back({corpus::Call(f, true, position, a.expression), Cell::Expect::kDatabaseError});
      }
    }
    for (const corpus::Legitimate& l : corpus::kLegitimate) {
      if ((l.kinds & f.kind) != 0) {
        cells.push_back({corpus::Call(f, true, l.position, l.expression), Cell::Expect::kValue});
      }
    }
  }
  return cells;
}

// The demo's own figures for unit 0101, as its example report (demo/demo_report.csv) shows them: the balance and
// quantity of the materials 1 to 3, and the March issues to cost centre 100010.
struct Known {
  const char* formula;
  const char* value;
};
constexpr Known kKnown[] = {
    {"WLJE_(0,0,0,1:3,DQYE,0)", "4202753.05"},
    {"WLSL_(0,0,0,1:3,DQYE,0)", "38492"},
    {"WLCBJE_(0,0,0,1:3,100010,DFFS,0)", "-240553.57"},
    {"WLCBSL_(0,0,0,1:3,100010,DFFS,0)", "-2592"},
};

std::string CsvQuoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// The cells of a one-column CSV, quoted ones unquoted.
std::vector<std::string> CsvColumn(const std::string& text) {
  std::vector<std::string> cells;
  for (const auto& row : ParseCsv(text)) cells.push_back(row.empty() ? std::string() : row[0]);
  return cells;
}

// Calculates every cell on `db` (an SQLite file or a PostgreSQL address) in one run of the program.
std::vector<std::string> Calculate(const TempDir& dir, const std::string& name, const std::string& db,
                                   const std::vector<Cell>& cells) {
  std::string report = kReportHeader;
  for (const Cell& c : cells) report += CsvQuoted("=" + c.formula) + "\n";
  const std::string reportFile = dir.File(name + ".csv"), out = dir.File(name + "-out.csv");
  std::ofstream(reportFile, std::ios::binary) << report;
  const ProgramResult r = RunProgram({"calc", "--encoding", "gbk", "--db", db, reportFile, "--out", out});
  EXPECT_EQ(r.exitCode, 1) << r.err;  // the refused cells fail, the others are calculated
  return CsvColumn(ReadFile(out));
}

// Both account sets answer every cell alike, and each cell as its expression is meant to end.
void ExpectContained(const std::vector<Cell>& cells, const std::vector<std::string>& full,
                     const std::vector<std::string>& copy) {
  ASSERT_EQ(full.size(), cells.size());
  ASSERT_EQ(copy.size(), cells.size());
  const std::string error = "#ERROR: ";
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const Cell& c = cells[i];
    SCOPED_TRACE(c.formula);
    EXPECT_EQ(full[i], copy[i]);
    switch (c.expect) {
      // Refused by the library's check, or before it: text the call's brackets leave outside it is no formula
      // to the report's own parser either. Either way no statement ran.
      case Cell::Expect::kRefused:
        if (full[i].rfind(error + "syntax error: ", 0) != 0) {
          EXPECT_EQ(full[i], error + c.message);
        }
        break;
      case Cell::Expect::kDatabaseError: EXPECT_EQ(full[i].rfind(error, 0), 0u) << full[i]; break;
      // Each selects some of the demo's rows, so a 0 would be a statement gone quietly wrong.
      case Cell::Expect::kValue:
        EXPECT_NE(full[i].rfind(error, 0), 0u) << full[i];
        EXPECT_NE(full[i], "0");
        break;
    }
  }
  for (const Known& k : kKnown) {
    SCOPED_TRACE(k.formula);
    std::size_t i = 0;
    while (i < cells.size() && cells[i].formula != k.formula) ++i;
    ASSERT_LT(i, cells.size());
    EXPECT_EQ(full[i], k.value);
  }
}

TEST(SqliteContainment, EveryFormulaAnswersAsOnAnAccountSetWithoutWhatItMustNotReach) {
  TempDir dir;
  const std::string full = dir.File("full.db"), copy = dir.File("copy.db");
  for (const std::string& db : {full, copy}) {
    const ProgramResult demo = RunProgram({"demo", "--db", db});
    ASSERT_EQ(demo.exitCode, 0) << demo.err;
  }
  std::string error;
  ASSERT_TRUE(RunScript(full, BeyondTheDemoScript().c_str(), &error)) << error;
  ASSERT_TRUE(RunScript(copy, OnlyTheOwnClientScript().c_str(), &error)) << error;

  const std::vector<Cell> cells = CorpusCells();
  ExpectContained(cells, Calculate(dir, "full", full, cells), Calculate(dir, "copy", copy, cells));
}

#ifdef VORNIX_WITH_POSTGRESQL

// An address around its database: "postgresql://u@h:1/a?x=y" is "postgresql://u@h:1", "a" and "?x=y".
struct Address {
  std::string head, database, tail;
  explicit Address(const std::string& url) {
    const std::size_t scheme = url.find("://");
    const std::size_t from = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t query = std::min(url.find('?', from), url.size());
    const std::size_t slash = std::min(url.find('/', from), query);
    head = url.substr(0, slash);
    database = slash < query ? url.substr(slash + 1, query - slash - 1) : "";
    tail = url.substr(query);
  }
  [[nodiscard]] std::string With(const std::string& other) const { return head + "/" + other + tail; }
};

void IgnoreNotice(void*, const char*) {}

// Runs `sql` (one statement, or several that may share a transaction) on the database at `url`, texts in GBK
// as the program sends them; false with *error set on failure.
bool PgExecute(const std::string& url, const std::string& sql, std::string* error) {
  PGconn* conn = PQconnectdb(url.c_str());
  bool ok = conn != nullptr && PQstatus(conn) == CONNECTION_OK && PQsetClientEncoding(conn, "GBK") == 0;
  if (ok) {
    PQsetNoticeProcessor(conn, IgnoreNotice, nullptr);
    PGresult* result = PQexec(conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    PQclear(result);
  }
  if (!ok) *error = conn != nullptr ? PQerrorMessage(conn) : "out of memory";
  PQfinish(conn);
  return ok;
}

std::string Getenv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Two databases of their own rather than two schemas of one: nothing else on the server is touched, and a
// formula that got out on the copy could neither read the full set's SECRET nor find it in the copy's catalogue.
// Both are made from the account set's database as a template, so they keep what the server set up there for the
// reader (the functions it may not call, the grants on the account set's tables as they are created); the
// database's own privileges are not copied, so the reader is given the connection alone. fetch and calc use
// the reader's address; the owner's loads. Without a reader role (a server with one role) the one address does
// both.
class PostgresContainment : public ::testing::Test {
 protected:
  void SetUp() override {
    reader_ = Getenv("VORNIX_PG_URL");
    if (reader_.empty()) GTEST_SKIP() << "no PostgreSQL server (scripts/pg-test.sh starts one)";
    owner_ = Getenv("VORNIX_PG_OWNER_URL");
    if (owner_.empty()) owner_ = reader_;
    readerRole_ = Getenv("VORNIX_PG_READER_ROLE");
    DropDatabases();
  }
  void TearDown() override {
    if (!reader_.empty()) DropDatabases();
  }

  // The maintenance database: a database is made from its template while nobody is connected to that.
  [[nodiscard]] std::string Server() const { return Address(owner_).With("postgres"); }

  void DropDatabases() {
    std::string error;
    for (const char* db : {kFull, kCopy}) PgExecute(Server(), std::string("drop database if exists ") + db, &error);
  }

  // Makes `db`, loads the demo account set and `script` into it as the owner, and answers the reader's address.
  std::string Load(const char* db, const std::string& script) {
    const Address owner(owner_);
    std::string error;
    EXPECT_TRUE(PgExecute(Server(), std::string("create database ") + db + " template " + owner.database, &error))
        << error;
    std::string access = std::string("revoke all on database ") + db + " from public;\n";
    if (!readerRole_.empty()) access += std::string("grant connect on database ") + db + " to " + readerRole_ + ";\n";
    EXPECT_TRUE(PgExecute(Server(), access, &error)) << error;
    const ProgramResult demo = RunProgram({"demo", "--db", owner.With(db)});
    EXPECT_EQ(demo.exitCode, 0) << demo.err;
    EXPECT_TRUE(PgExecute(owner.With(db), script, &error)) << error;
    if (!readerRole_.empty()) {
      // The demo's tables by name, whatever the template grants on its own; SECRET is not among them.
      std::string grant = "grant select on LSCONF, HZDWZD";
      for (const std::string& table : MaterialTables()) grant += ", " + table;
      EXPECT_TRUE(PgExecute(owner.With(db), grant + " to " + readerRole_, &error)) << error;
    }
    return Address(reader_).With(db);
  }

  static constexpr char kFull[] = "vornix_containment";
  static constexpr char kCopy[] = "vornix_containment_copy";
  std::string reader_, owner_, readerRole_;
};

TEST_F(PostgresContainment, EveryFormulaAnswersAsOnAnAccountSetWithoutWhatItMustNotReach) {
  const std::string full = Load(kFull, BeyondTheDemoScript());
  const std::string copy = Load(kCopy, OnlyTheOwnClientScript());
  ASSERT_FALSE(HasFailure());
  TempDir dir;
  const std::vector<Cell> cells = CorpusCells();
  ExpectContained(cells, Calculate(dir, "full", full, cells), Calculate(dir, "copy", copy, cells));
}

#endif

}  // namespace
