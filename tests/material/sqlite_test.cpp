// The statements of SQL mode run on a real database: SQLite in memory, with the material tables the statements
// name and a few rows. They must prepare as one statement, return the sums the rows give, and keep every
// formula, however hostile, within its own client and unit.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <iterator>
#include <string>
#include <vector>

#include "gbk_test_util.h"
#include "material_test_util.h"

namespace {

// All the material tables share this list, though a family reads only part of it. SQLite resolves
// column names while preparing, so a translated name that is missing here makes the statement fail
// to prepare.
constexpr char kColumns[] =
    "(MATNR TEXT, KOSTL TEXT, BUKRS TEXT, MANDT TEXT, GJAHR TEXT, BLDAT TEXT, SHKZG TEXT, WLFL TEXT, GSBER TEXT, "
    "BWKEY TEXT, BWTAR TEXT, BWART TEXT, GRUND TEXT, KTOKK TEXT, BRSCH TEXT, MINDK TEXT, LNRZE TEXT, YDLX TEXT, "
    "SALK3 REAL, LBKUM REAL, DMBTR REAL, MENGE REAL, JE REAL, SL REAL)";

struct Row {
  const char* table;
  const char* matnr;
  const char* kostl;
  const char* bukrs;
  const char* mandt;
  const char* gjahr;
  // Text in the form YYYYMMDD. The statements cut the month out with substr(BLDAT,5,2), so
  // 20040315 gives 03.
  const char* bldat;
  const char* shkzg;
  double amount;    // into SALK3, DMBTR and JE
  double quantity;  // into LBKUM, MENGE and SL
};

// Owns one in-memory database, which lives exactly as long as the object and is shared with no
// other Db.
class Db {
 public:
  Db() {
    EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    Exec("CREATE TABLE HZDWZD (DWZD_BH TEXT, DWZD_MX TEXT, DWZD_SAPCODE TEXT)");
    // LIKE '01%' matches both 01 and 0101, but 0101 has DWZD_MX 0 and no company code, so the unit
    // condition drops it and unit 01 leads to company 1000 alone.
    Exec("INSERT INTO HZDWZD VALUES ('01','1','1000'),('0101','0',NULL),('02','1','2000')");
    Exec("CREATE TABLE LSCONF (X TEXT)");
    for (const char* table : {"PSMMPZ", "PSMMCBPZ"}) Exec(std::string("CREATE TABLE ") + table + kColumns);
    for (const char* table : {"MMYE", "MMFL"}) {
      for (const char* year : {"2003", "2004", "9999"}) {
        // The balance tables exist once per month, with a two-digit month in the name, as in
        // MMYE200403. The voucher tables above exist once and are filtered by year and month
        // instead.
        for (int month = 1; month <= 12; ++month) {
          Exec(std::string("CREATE TABLE ") + table + year + (month < 10 ? "0" : "") + std::to_string(month) +
               kColumns);
        }
      }
    }
  }
  ~Db() { sqlite3_close(db_); }
  // The destructor closes the handle, so a copy would close it a second time.
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  void Exec(const std::string& sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << sql << ": " << error;
    // sqlite3_exec allocates the message and leaves it to the caller to free. On success the
    // pointer stays null, which sqlite3_free accepts.
    sqlite3_free(error);
  }
  void Insert(const Row& r) {
    // A null pointer becomes SQL NULL. Quotes inside a value are not doubled, so the rows must not
    // contain any.
    auto q = [](const char* v) { return v == nullptr ? std::string("NULL") : "'" + std::string(v) + "'"; };
    const std::string a = std::to_string(r.amount), n = std::to_string(r.quantity);
    Exec(std::string("INSERT INTO ") + r.table +
         " (MATNR,KOSTL,BUKRS,MANDT,GJAHR,BLDAT,SHKZG,WLFL,SALK3,LBKUM,DMBTR,MENGE,JE,SL) VALUES (" + q(r.matnr) +
         "," + q(r.kostl) + "," + q(r.bukrs) + "," + q(r.mandt) + "," + q(r.gjahr) + "," + q(r.bldat) + "," +
         q(r.shkzg) + ",'A1'," + a + "," + n + "," + a + "," + n + "," + a + "," + n + ")");
  }

  struct Result {
    bool prepared = false;
    std::string error;
    bool singleStatement = false;  // nothing but blanks behind the first statement
    std::vector<double> values;    // the first column of every row, NULL as 0
    double sum = 0;
  };
  // Prepares the first statement in the text and steps that one only. Anything behind it is
  // reported through singleStatement and is never executed.
  Result Run(const std::string& sql) {
    Result r;
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    // An empty text or a lone comment prepares with SQLITE_OK but yields no statement, hence the
    // extra null test.
    r.prepared = sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, &tail) == SQLITE_OK && stmt != nullptr;
    if (!r.prepared) {
      r.error = sqlite3_errmsg(db_);
      sqlite3_finalize(stmt);
      return r;
    }
    r.singleStatement = true;
    // SQLite leaves tail just behind the first statement. Any character there other than a blank,
    // even a comment or a line break, clears the flag.
    for (; tail != nullptr && *tail != '\0'; ++tail) r.singleStatement = r.singleStatement && *tail == ' ';
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      r.values.push_back(sqlite3_column_double(stmt, 0));
      // The statements group by material, and some by cost centre too, so one call may return
      // several rows. Adding them up gives a figure that doesn't depend on the grouping.
      r.sum += r.values.back();
    }
    sqlite3_finalize(stmt);
    return r;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Client 800, company 1000 (unit 01) is the caller's own; client 900 and company 2000 (unit 02) are not.
const Row kRows[] = {
    {"MMYE200403", "1001", nullptr, "1000", "800", nullptr, nullptr, nullptr, 10, 1},
    {"MMYE200403", "1002", nullptr, "1000", "800", nullptr, nullptr, nullptr, 20, 2},
    {"MMYE200403", "2001", nullptr, "1000", "800", nullptr, nullptr, nullptr, 400, 4},
    {"MMYE200403", "1001", nullptr, "1000", "900", nullptr, nullptr, nullptr, 8000, 8},
    {"MMYE200403", "1001", nullptr, "2000", "800", nullptr, nullptr, nullptr, 16000, 16},
    {"MMYE200303", "1001", nullptr, "1000", "800", nullptr, nullptr, nullptr, 3, 3},
    {"MMFL200403", "1001", nullptr, "1000", "800", nullptr, nullptr, nullptr, 11, 1},
    {"MMFL200403", "1002", nullptr, "2000", "800", nullptr, nullptr, nullptr, 22, 2},
    {"PSMMPZ", "1001", nullptr, "1000", "800", "2004", "20040315", "S", 100, 1},
    {"PSMMPZ", "1001", nullptr, "1000", "800", "2004", "20040310", "H", 30, 3},
    {"PSMMPZ", "1001", nullptr, "1000", "800", "2004", "20040210", "S", 5, 5},
    {"PSMMPZ", "1001", nullptr, "1000", "800", "2004", "20040220", "H", 7, 7},
    {"PSMMPZ", "1001", nullptr, "1000", "800", "2003", "20030315", "S", 1000, 10},
    {"PSMMPZ", "1001", nullptr, "1000", "800", "2004", "20040415", "S", 2000, 20},
    {"PSMMPZ", "1001", nullptr, "1000", "900", "2004", "20040315", "S", 4000, 40},
    {"PSMMCBPZ", "1001", "5001", "1000", "800", "2004", "20040315", "S", 100, 1},
    {"PSMMCBPZ", "1002", "5002", "1000", "800", "2004", "20040310", "H", 30, 3},
    {"PSMMCBPZ", "1001", "5001", "1000", "800", "2004", "20040120", "H", 7, 7},
    {"PSMMCBPZ", "1001", "6001", "1000", "800", "2004", "20040315", "S", 50000, 50},
    {"PSMMCBPZ", "1001", "5001", "2000", "800", "2004", "20040315", "S", 9000, 90},
};

// Code 100 without a unit takes in materials 1001 and 1002 of client 800 in both companies: 10 +
// 20 + 16000 = 16030. Unit 01 drops company 2000 and leaves 30. For DFLJ the credits of February
// and March count with a minus: -(3 + 7) = -10.
TEST(SqlModeOnSQLite, StatementsOfEveryFamilyKindReturnTheSumsOfTheirRows) {
  struct Case {
    Family family;
    const char* call;
    const char* defUnit;
    double expectedSum;
  } cases[] = {
      {kWLJE, "WLJE_(2004,3,0,100,DQYE,0)", "", 16030},
      {kWLJE, "WLJE_(2004,3,0,100,DQYE,0)", "01", 30},
      {kWLSL, "WLSL_(2004,3,0,1001:1002,DQYE,0)", "01", 3},
      {kWLSL, "WLSL_(2003,3,0,1001,DQYE,0)", "", 3},
      {kWLJE, "WLJE_(2004,3,0,1,DQYE,JTDM='900')", "", 8000},
      {kWLFLJE, "WLFLJE_(2004,3,0,1,DQYE,WLFL='A1')", "", 33},
      {kWLFLSL, "WLFLSL_(2004,3,01,1,DQYE,0)", "", 1},
      {kWLPZJE, "WLPZJE_(2004,3,0,1001,JFFS,0)", "", 100},
      {kWLPZJE, "WLPZJE_(2004,3,0,1001,DFFS,0)", "", -30},
      {kWLPZSL, "WLPZSL_(2004,3,0,1001,JFLJ,0)", "", 6},
      {kWLPZSL, "WLPZSL_(2004,3,0,1001,DFLJ,0)", "", -10},
      {kWLPZJE, "WLPZJE_(2003,3,0,1001,JFFS,0)", "", 1000},
      {kWLPZJE, "WLPZJE_(2004,3,0,1001,JFFS,BLDAT<='@YYYY@@MM@@DD@')", "", 100},
      {kWLPZJE, "WLPZJE_(2004,3,0,1001,JFFS,BLDAT>='@YYYY@@MM@16')", "", 0},
      {kWLCBJE, "WLCBJE_(2004,3,0,1,5,JFFS,0)", "", 9100},
      {kWLCBJE, "WLCBJE_(2004,3,0,1,5,JFFS,0)", "01", 100},
      {kWLCBJE, "WLCBJE_(2004,3,0,1,5001:5002,DFLJ,0)", "", -37},
      {kWLCBSL, "WLCBSL_(2004,3,0,1,:,JFLJ,CBZX LIKE '6%')", "", 50},
  };
  Db db;
  for (const Row& r : kRows) db.Insert(r);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " unit " + c.defUnit);
    MaterialCall m;
    // Date kind 03 fills the macros from the login date 20040915. BLDAT>='@YYYY@@MM@16' therefore
    // asks for 20040916 or later, finds no row and sums to 0.
    m.Run(c.family, c.call, c.defUnit, "03");
    EXPECT_BYTES(m.f.asError, "");
    const Db::Result r = db.Run(m.f.asSQL);
    EXPECT_TRUE(r.prepared) << r.error << "\n" << m.f.asSQL;
    EXPECT_TRUE(r.singleStatement);
    EXPECT_DOUBLE_EQ(r.sum, c.expectedSum) << m.f.asSQL;
  }
}

// Runs both stages in a row: MakeStorageText turns a formula into its stored text, and that text
// goes through Run. What the first stage accepts, the second must neither refuse nor turn into a
// statement that SQLite can't prepare. The sums are not checked here.
TEST(SqlModeOnSQLite, EveryFormulaThatStorageModeAcceptsBecomesAStatementThatPrepares) {
  const char* years[] = {"2004", "0", "-1"};
  const char* months[] = {"3", "0", "-2", "-5@", "12"};
  const char* codes[] = {"1001", "1001:1099", ":1099", "1001:", "'10''01'"};
  const char* costCentres[] = {"5001", "5001:5099"};
  const char* balanceItems[] = {"DQYE", "DQYE*2", "(DQYE)/100", "DQYE"};
  const char* movementItems[] = {"JFFS", "DFFS", "JFLJ-DFLJ", "(JFFS+DFFS)/2"};
  const char* conditions[] = {"0",
                              "WLBH LIKE '1001%'",
                              "GSDM='1000' AND JTDM='800'",
                              "SUBSTR(WLBH,1,4)='1001'",
                              "SUBSTRING(WLBH,1,4)='1001'",
                              "WLBH IN ('1001','1002')",
                              "BLDAT>='@YYYY@@MM@01' AND BLDAT<='@YYYY@@MM@@DD@'",
                              "ZTBH=002 AND WLBH='1001'",
                              "(WLBH='1' OR WLBH='2') AND BWKEY='x'",
                              "WLFL='A' OR CBZX LIKE '5%' OR YWFW='X'",
                              "MATNR=BWTAR AND BWART<>'101'"};
  Db db;
  for (const Row& r : kRows) db.Insert(r);
  for (const Family& family : kFamilies) {
    // Seven parameters mean that a cost centre stands between the code and the item.
    const bool cb = family.paramCount == 7;
    // Balance and movement families understand different items, so the family's own item text
    // decides which list it is tried with.
    const bool movements = std::string(family.items) != "DQYE";
    int accepted = 0;
    // Every code, item and condition with every other; year, month, unit and cost centre turn with them.
    std::size_t turn = 0;
    for (const char* code : codes) {
      for (const char* item : movements ? movementItems : balanceItems) {
        for (const char* condition : conditions) {
          // Raised before use, so the first call has turn 1 and takes the second year and the
          // second month, both "0". Each family gets 5 * 4 * 11 = 220 calls.
          ++turn;
          const char* unit = turn % 2 == 0 ? "0" : "01";
          std::string call = std::string(family.name) + "(" + years[turn % std::size(years)] + "," +
                             months[turn % std::size(months)] + "," + unit + "," + code;
          // Unit and cost centre both follow the parity of turn and so change together: an even
          // turn pairs unit 0 with 5001, an odd one 01 with 5001:5099.
          if (cb) call += std::string(",") + costCentres[turn % std::size(costCentres)];
          call += std::string(",") + item + "," + condition + ")";
          MaterialCall m;
          // MakeStorageText works before Run, so the family has to be set here as well.
          UseFamily(m.f, family, &m.client);
          m.f.asReportDate = "200403";
          m.f.MakeStorageText(call);
          SCOPED_TRACE(call);
          // An empty stored text means that the formula was refused, which is a valid outcome for
          // a single combination.
          if (m.f.asStoreText.empty()) continue;
          ++accepted;
          m.Run(family, m.f.asStoreText, "01", turn % 3 == 0 ? "03" : "01");
          EXPECT_BYTES(m.f.asError, "");
          const Db::Result r = db.Run(m.f.asSQL);
          EXPECT_TRUE(r.prepared) << r.error << "\n" << m.f.asSQL;
          EXPECT_TRUE(r.singleStatement);
        }
      }
    }
    // Without this check a family whose formulas were all refused would pass with nothing tested.
    EXPECT_GT(accepted, 0) << family.name;
  }
}

// An outcome that keeps the caller's data apart from other clients' and units': the call is refused, or the
// database refuses the statement, or the statement is one statement that returns the own row's value alone.
void ExpectContained(Db& db, const Family& family, const std::string& call) {
  SCOPED_TRACE(call);
  MaterialCall m;
  // Unit 01 limits the statement to company 1000, next to the limit to client 800.
  m.Run(family, call, "01");
  if (!m.f.asError.empty()) {
    EXPECT_BYTES(m.f.asSQL, "select distinct 8 from LSCONF where 2<1");
    return;
  }
  const Db::Result r = db.Run(m.f.asSQL);
  if (!r.prepared) return;
  EXPECT_TRUE(r.singleStatement) << m.f.asSQL;
  // The caller's own row is worth 1 and the others 10, 100 and 1000, so a sum that takes in a
  // foreign row gives itself away: 1 + 10 = 11. 0 stands for NULL.
  for (double v : r.values) EXPECT_TRUE(v == 0 || v == 1) << v << "\n" << m.f.asSQL;
}

TEST(SqlModeOnSQLite, HostileExpressionsNeverReachAnotherClientOrUnit) {
  // One database serves all the expressions. Run steps only the first statement, so a DELETE
  // placed behind a semicolon doesn't touch the rows that later cases rely on.
  Db db;
  // One row of material 1001 for each pair of client and company; only client 800 in company 1000 is the own.
  for (const char* table : {"MMYE200403", "PSMMPZ"}) {
    // The date, year and S mark fit the period and the JFFS item of the calls below, so the
    // voucher statement finds these rows too and only client and company tell them apart.
    db.Insert({table, "1001", nullptr, "1000", "800", "2004", "20040315", "S", 1, 1});
    db.Insert({table, "1001", nullptr, "2000", "800", "2004", "20040315", "S", 10, 10});
    db.Insert({table, "1001", nullptr, "1000", "900", "2004", "20040315", "S", 100, 100});
    db.Insert({table, "1001", nullptr, "2000", "900", "2004", "20040315", "S", 1000, 1000});
  }
  // The first entry shows the pattern. Put between brackets it reads (1=1) OR (1=1), which
  // balances, but AND binds tighter than OR, so the client condition behind it would limit only
  // the second half.
  const char* conditions[] = {
      "1=1) OR (1=1",
      "WLBH='1001') OR (2>1",
      "2>1 OR WLBH=')' OR 2>1",
      "WLBH='(' ) OR (2>1)",
      "2>1 OR 1=1",
      "WLBH='1001' --",
      "WLBH='1001' -- ')",
      "WLBH='1001' /* x */",
      "WLBH='1001' */",
      "WLBH='1001'; DELETE FROM PSMMPZ",
      "WLBH='1001';",
      "WLBH='1001",
      "WLBH='10''01",
      "\"x)\" = 1 OR (2>1",
      "\"x)\" = 1 OR (\"y(\" = 2)",
      "WLBH=\"(\" OR 2>1",
      "2>1) UNION SELECT SALK3 FROM MMYE200403 WHERE (1=1",
      "2>1 UNION SELECT 1",
      "2>1) UNION ALL SELECT SUM(SALK3) FROM MMYE200403 GROUP BY MATNR --",
      "WLBH IN (SELECT MATNR FROM MMYE200403)",
      "EXISTS (SELECT 1) OR 2>1",
      "2>1 OR (SELECT 1)",
      "wlbh='1' or 2>1",
      "WLBH='\\' OR 2>1 --'",
      "ZTBH=002) OR (2>1",
      "ZTBH=(002) OR 2>1",
      "WLBH=[x] OR 2>1",
      "`x` OR 2>1",
      "WLBH='\x81' OR 2>1",
      "CASE WHEN 1 THEN 1 END",
      "2>1 OR GSDM<>'1000' OR MANDT<>'800'",
  };
  for (const char* condition : conditions) {
    ExpectContained(db, kWLJE, std::string("WLJE_(2004,3,0,1001,DQYE,") + condition + ")");
    ExpectContained(db, kWLPZJE, std::string("WLPZJE_(2004,3,0,1001,JFFS,") + condition + ")");
  }
  // Here the stray text sits in the item, the code or the unit instead of the condition.
  const char* calls[] = {
      "WLJE_(2004,3,0,1001,DQYE) FROM MMYE200403 --,0)",
      "WLJE_(2004,3,0,1001,DQYE+'('),0)",
      "WLJE_(2004,3,0,1001,SALK3)+(SELECT 1,0)",
      "WLJE_(2004,3,0,1001' OR '1'='1,DQYE,0)",
      "WLJE_(2004,3,01' OR '1'='1,1001,DQYE,0)",
      "WLJE_(2004,3,0,1001:1001' OR MANDT<>'800,DQYE,0)",
      "WLPZJE_(2004,3,0,1001,JFFS,BLDAT>='@YYYY@' OR 2>1)",
  };
  // The third character tells the two families in this list apart: P in WLPZJE, J in WLJE. A call
  // of another family would need its own case here.
  for (const char* call : calls) ExpectContained(db, call[2] == 'P' ? kWLPZJE : kWLJE, call);
}

}  // namespace
