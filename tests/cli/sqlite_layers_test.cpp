// Each defence of an SQLite account set on its own: the statements a formula could bring through a hole in the
// library's check, run with one layer on at a time, and with none (so that what stops them is the layer, not
// the fixture). The program always opens an account set with every layer on.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accountset/database.h"
#include "accountset/sqlite_guards.h"

namespace {

// A period table of two clients and a movement beside what no formula may reach: another table, a backup copy
// of the period table, and a view that lists the connection's database files.
constexpr char kFixture[] = R"(
create table LSCONF (CFG_KEY text primary key, CFG_VALUE text);
insert into LSCONF values ('CURRENT_YEAR', '2004');
create table MMYE200403 (MANDT text, BUKRS text, MATNR text, SALK3 real);
insert into MMYE200403 values ('000', '1000', '1001', 100.5), ('000', '1000', '100102', 50.25),
  ('800', '1000', '1001', 999);
create table MMYE200403_BAK as select * from MMYE200403;
create table PSMMPZ (MANDT text, MATNR text, GJAHR text, BLDAT text, SHKZG text, DMBTR real);
insert into PSMMPZ values ('000', '1001', '2004', '20040310', 'H', 30), ('000', '1001', '2004', '20040410', 'H', 1000);
create table HZDWZD (DWZD_BH text, DWZD_SAPCODE text, DWZD_MX text);
insert into HZDWZD values ('0101', '1000', '1');
create table SECRET (NAME text, VALUE real);
insert into SECRET values ('salary', 12345);
create view FILES as select file from pragma_database_list;
create view MMYE200499 as select MANDT, BUKRS, MATNR, SALK3 from MMYE200403;
)";

// Stopped only by a time limit or an interrupt: about a billion steps of counting.
constexpr char kEndless[] =
    "with recursive N(I) as (select 1 union all select I + 1 from N where I < 1000000000) select sum(I) from N";

constexpr char kReadOnly[] = "attempt to write a readonly database";
constexpr char kNotAuthorized[] = "not authorized";

// A fresh copy of the fixture in a folder of its own, removed at the end.
class Fixture {
 public:
  Fixture() {
    char pattern[] = "/tmp/vornix-layers-test-XXXXXX";
    if (mkdtemp(pattern) != nullptr) folder_ = pattern;
    std::string error;
    auto db = OpenSqlite(Path(), true, &error);
    ok_ = db != nullptr && db->Execute(kFixture, &error);
    if (!ok_) ADD_FAILURE() << "the fixture: " << error;
  }
  ~Fixture() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  [[nodiscard]] bool ok() const { return ok_; }
  [[nodiscard]] const std::string& Folder() const { return folder_; }
  [[nodiscard]] std::string Path(const std::string& name = "account.db") const { return folder_ + "/" + name; }

 private:
  std::string folder_;
  bool ok_ = false;
};

// The statement's error through a connection with `guards`; nullopt when it went through. "{FOLDER}" in `sql`
// is the fixture's folder.
std::optional<std::string> FormulaError(const Fixture& fixture, const SqliteGuards& guards, std::string sql) {
  constexpr std::string_view kFolder = "{FOLDER}";
  if (const std::size_t at = sql.find(kFolder); at != std::string::npos) {
    sql.replace(at, kFolder.size(), fixture.Folder());
  }
  std::string error;
  auto db = OpenSqliteGuarded(fixture.Path(), guards, &error);
  if (!db) return "cannot open: " + error;
  QueryResult result;
  if (db->QueryFormula(sql, &result, &error)) return std::nullopt;
  return error;
}

// The first column of every row.
std::vector<std::string> FirstColumn(const QueryResult& result) {
  std::vector<std::string> values;
  for (const Row& row : result.rows) values.push_back(row.at(0).value_or("NULL"));
  return values;
}

constexpr SqliteGuards kNone{false, false, false, 0, nullptr, std::nullopt};
constexpr SqliteGuards kOnlyReadOnly{true, false, false, 0, nullptr, std::nullopt};
constexpr SqliteGuards kOnlyAuthorizer{false, true, false, 0, nullptr, std::nullopt};
constexpr SqliteGuards kOnlyRestricted{false, false, true, 0, nullptr, std::nullopt};

TEST(SqliteLayers, EachLayerAloneStopsItsShareOfTheEscapesAndNoneLetsThemThrough) {
  // What each layer alone answers; nullopt: the statement goes through that layer.
  struct Case {
    std::string sql;
    std::optional<std::string> readOnly, authorizer, restricted;
  };
  const Fixture other;  // another account set, to attach
  ASSERT_TRUE(other.ok());
  const std::string attach = "attach '" + other.Path() + "' as OTHER";
  const std::vector<Case> cases = {
      // Reading beyond the material tables.
      {"select sum(VALUE) from SECRET", std::nullopt, "access to SECRET.VALUE is prohibited", std::nullopt},
      {"select name from sqlite_master", std::nullopt, "access to sqlite_master.name is prohibited", std::nullopt},
      {"select sum(SALK3) from MMYE200403_BAK", std::nullopt, "access to MMYE200403_BAK.SALK3 is prohibited",
       std::nullopt},
      {"select CFG_VALUE from LSCONF", std::nullopt, "access to LSCONF.CFG_VALUE is prohibited", std::nullopt},
      {"select name from pragma_table_info('SECRET')", std::nullopt, kNotAuthorized, std::nullopt},
      {"pragma table_info(SECRET)", std::nullopt, kNotAuthorized, std::nullopt},
      // Functions of the connection: the second one is never called, so only a check before the run sees it.
      {"select randomblob(8)", std::nullopt, "not authorized to use function: randomblob", std::nullopt},
      {"select 1 from MMYE200403 where 2 < 1 and load_extension(1)", std::nullopt,
       "not authorized to use function: load_extension", std::nullopt},
      // The account set's own view, trusted by nothing.
      {"select file from FILES", std::nullopt, "access to pragma_database_list.file is prohibited",
       "unsafe use of virtual table \"pragma_database_list\""},
      // A view named as a period table, over an allowed table: an account set is tables.
      {"select sum(SALK3) from MMYE200499", std::nullopt, "access to MMYE200403.MANDT is prohibited", std::nullopt},
      // A double-quoted name that is no column: a text to SQLite's old rule, an error as on PostgreSQL.
      {"select sum(SALK3) from MMYE200403 where \"MANDT\"<>'800' and \"JTDM\"<>'800'", std::nullopt, std::nullopt,
       "no such column: JTDM"},
      // Unbounded work.
      {"with recursive N(I) as (select 1 union all select I + 1 from N where I < 3) select sum(I) from N",
       std::nullopt, kNotAuthorized, std::nullopt},
      // Writes, and another database beside the account set (attaching writes nothing).
      {"delete from MMYE200403", kReadOnly, kNotAuthorized, std::nullopt},
      {"create table T (A)", kReadOnly, kNotAuthorized, std::nullopt},
      {"create temp table T (A)", kReadOnly, kNotAuthorized, std::nullopt},
      {"pragma user_version = 7", kReadOnly, kNotAuthorized, std::nullopt},
      {attach, std::nullopt, kNotAuthorized, "too many attached databases - max 0"},
      // A statement SQLite asks the authorizer nothing about: it copies the whole account set elsewhere (through
      // an attached database of its own).
      {"vacuum into '{FOLDER}/copy.db'", kReadOnly, "authorization denied", "too many attached databases - max 0"},
  };
  struct Layer {
    const char* name;
    SqliteGuards guards;
    std::optional<std::string> Case::*answer;
  };
  const Layer layers[] = {
      {"read-only", kOnlyReadOnly, &Case::readOnly},
      {"authorizer", kOnlyAuthorizer, &Case::authorizer},
      {"restricted", kOnlyRestricted, &Case::restricted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    {
      const Fixture fixture;
      ASSERT_TRUE(fixture.ok());
      EXPECT_EQ(FormulaError(fixture, kNone, c.sql), std::nullopt) << "with no layer on";
    }
    for (const Layer& layer : layers) {
      SCOPED_TRACE(layer.name);
      const Fixture fixture;
      ASSERT_TRUE(fixture.ok());
      EXPECT_EQ(FormulaError(fixture, layer.guards, c.sql), c.*layer.answer);
    }
  }
}

TEST(SqliteLayers, DefensiveModeKeepsTheSchemaTableFromBeingWritten) {
  for (const bool restricted : {false, true}) {
    SCOPED_TRACE(restricted ? "restricted" : "no layer on");
    const Fixture fixture;
    ASSERT_TRUE(fixture.ok());
    std::string error;
    auto db = OpenSqliteGuarded(fixture.Path(), restricted ? kOnlyRestricted : kNone, &error);
    ASSERT_NE(db, nullptr) << error;
    EXPECT_TRUE(db->QueryFormula("pragma writable_schema = 1", nullptr, &error)) << error;
    const bool wrote = db->QueryFormula("delete from sqlite_master where name = 'SECRET'", nullptr, &error);
    EXPECT_EQ(wrote, !restricted);
    if (restricted) {
      EXPECT_EQ(error, "table sqlite_master may not be modified");
    }
  }
}

// The time limit and the stop flag each stop a statement that runs on, alone, and say which did it.
TEST(SqliteLayers, TheTimeLimitOrTheStopFlagAloneStopsAStatementThatRunsOn) {
  const Fixture fixture;
  ASSERT_TRUE(fixture.ok());
  const StopFlag set{true};
  struct Case {
    const char* name;
    SqliteGuards guards;
    const char* message;
    QueryFailure failure;
  };
  const Case cases[] = {
      {"time limit", SqliteGuards{false, false, false, 1, nullptr, std::nullopt}, kTimeoutMessage, QueryFailure::kTimeout},
      {"stop flag", SqliteGuards{false, false, false, 0, &set, std::nullopt}, kInterruptedMessage, QueryFailure::kInterrupted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    auto db = OpenSqliteGuarded(fixture.Path(), c.guards, &error);
    ASSERT_NE(db, nullptr) << error;
    EXPECT_FALSE(db->QueryFormula(kEndless, nullptr, &error));
    EXPECT_EQ(error, c.message);
    EXPECT_EQ(db->lastFailure(), c.failure);
    // The next statement's own failure is its own.
    EXPECT_FALSE(db->QueryFormula("select NOSUCHCOLUMN from MMYE200403", nullptr, &error));
    EXPECT_EQ(db->lastFailure(), QueryFailure::kRefused);
  }
}

TEST(SqliteLayers, TheLibrarysStatementsRunWithEveryLayerOn) {
  struct Case {
    const char* sql;
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {" select sum(YEB.SALK3) from   MMYE200403 YEB  where  YEB.MATNR>='1001' and YEB.MATNR<='1001A'  and    "
       "YEB.MANDT='000'  group by  YEB.MATNR",
       {"100.5", "50.25"}},
      {" select sum(YEB.SALK3) from   MMYE200403 YEB  ,HZDWZD DWZD  where  YEB.MATNR>='1001' and "
       "YEB.MATNR<='1001A'  and    YEB.MANDT='000'  and YEB.BUKRS = DWZD_SAPCODE and DWZD.DWZD_BH LIKE '01%'   "
       "and DWZD.DWZD_MX='1'   and DWZD.DWZD_SAPCODE IS NOT NULL    group by  YEB.MATNR",
       {"100.5", "50.25"}},
      {" select -sum(YEB.DMBTR) from   PSMMPZ YEB  where  YEB.MATNR>='1001' and YEB.MATNR<='1001A'  and "
       "YEB.GJAHR='2004'  and substr(YEB.BLDAT,5,2)='03' and YEB.SHKZG='H'  and    YEB.MANDT='000'  group by  "
       "YEB.MATNR",
       {"-30.0"}},
      {" select sum(round(YEB.SALK3,0)) from   mmye200403 YEB  where  YEB.MANDT='000'  group by  YEB.MATNR",
       {"101.0", "50.0"}},
      {"select distinct 8 from LSCONF where 2<1", {}},
  };
  const Fixture fixture;
  ASSERT_TRUE(fixture.ok());
  std::string error;
  auto db = OpenSqliteGuarded(fixture.Path(), SqliteGuards{}, &error);
  ASSERT_NE(db, nullptr) << error;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    QueryResult result;
    ASSERT_TRUE(db->QueryFormula(c.sql, &result, &error)) << error;
    EXPECT_EQ(FirstColumn(result), c.values);
  }
}

TEST(SqliteLayers, TheHostsOwnStatementsReadTheConfigurationButWriteNothing) {
  const Fixture fixture;
  ASSERT_TRUE(fixture.ok());
  std::string error;
  auto db = OpenSqliteAccountSet(fixture.Path(), AccountSetLimits{}, &error);
  ASSERT_NE(db, nullptr) << error;
  QueryResult result;
  ASSERT_TRUE(db->Query("select CFG_VALUE from LSCONF where CFG_KEY = ?", {"CURRENT_YEAR"}, &result, &error))
      << error;
  EXPECT_EQ(FirstColumn(result), std::vector<std::string>{"2004"});
  // The same lookup is not a formula's to make.
  EXPECT_FALSE(db->QueryFormula("select CFG_VALUE from LSCONF where CFG_KEY = 'CURRENT_YEAR'", &result, &error));
  EXPECT_EQ(error, "access to LSCONF.CFG_VALUE is prohibited");
  EXPECT_FALSE(db->Query("create temp table T (A)", {}, nullptr, &error));
  EXPECT_EQ(error, kReadOnly);
}

TEST(SqliteLayers, AMissingAccountSetIsNotCreated) {
  const Fixture fixture;
  std::string error;
  EXPECT_EQ(OpenSqliteAccountSet(fixture.Path("missing.db"), AccountSetLimits{}, &error), nullptr);
  EXPECT_EQ(error, "unable to open database file");
  EXPECT_FALSE(std::filesystem::exists(fixture.Path("missing.db")));
}

// SQLite's own length limits, set with the bounds and holding alone: a LIKE pattern made of short constants, a
// text made by a function. The host's check refuses a long constant before SQLite sees it.
TEST(SqliteLayers, TheBoundsAloneRefuseLongWorkBeforeItRuns) {
  const Fixture fixture;
  ASSERT_TRUE(fixture.ok());
  const SqliteGuards onlyBounds{false, false, false, 0, nullptr, StatementBounds{}};
  const std::string pattern(200, '%');
  struct Case {
    std::string sql;
    std::string error;
  };
  const Case cases[] = {
      {"select count(*) from MMYE200403 where MATNR like '" + pattern + "' || '" + pattern + "'",
       "LIKE or GLOB pattern too complex"},
      {"select length(zeroblob(2000000))", "string or blob too big"},
      {"select '" + std::string(2000, 'x') + "'", "a text constant of 2000 bytes is longer than the limit of 1024 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql.substr(0, 80));
    EXPECT_EQ(FormulaError(fixture, onlyBounds, c.sql), c.error);
    EXPECT_EQ(FormulaError(fixture, kNone, c.sql), std::nullopt) << "with no layer on";
  }
}

// The host's lookup of the configuration: the authorizer lets it read the configuration table and nothing
// else, and not through a view.
TEST(SqliteLayers, TheHostsLookupReadsTheConfigurationTableAlone) {
  const Fixture fixture;
  ASSERT_TRUE(fixture.ok());
  std::string error;
  auto db = OpenSqliteGuarded(fixture.Path(), kOnlyAuthorizer, &error);
  ASSERT_NE(db, nullptr) << error;
  QueryResult result;
  ASSERT_TRUE(db->QueryLookup("select CFG_VALUE from LSCONF where CFG_KEY = ?", {"CURRENT_YEAR"}, &result, &error))
      << error;
  EXPECT_EQ(FirstColumn(result), std::vector<std::string>{"2004"});
  EXPECT_FALSE(db->QueryLookup("select VALUE from SECRET", {}, &result, &error));
  EXPECT_EQ(error, "access to SECRET.VALUE is prohibited");
  EXPECT_FALSE(db->QueryLookup("select SALK3 from MMYE200403", {}, &result, &error));
  EXPECT_EQ(error, "access to MMYE200403.SALK3 is prohibited");
}

TEST(SqliteLayers, TellsATableFromAViewAndFromNothing) {
  const Fixture fixture;
  ASSERT_TRUE(fixture.ok());
  std::string error;
  auto db = OpenSqliteAccountSet(fixture.Path(), AccountSetLimits{}, &error);
  ASSERT_NE(db, nullptr) << error;
  EXPECT_EQ(db->RelationOf("LSCONF", &error), Database::Relation::kTable);
  EXPECT_EQ(db->RelationOf("lsconf", &error), Database::Relation::kTable);
  EXPECT_EQ(db->RelationOf("MMYE200499", &error), Database::Relation::kOther);
  EXPECT_EQ(db->RelationOf("NOSUCH", &error), Database::Relation::kAbsent);
}

}  // namespace
