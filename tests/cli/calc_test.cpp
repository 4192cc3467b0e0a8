// The vornix command line's report calculation and its demo account set, end to end: the built program run on
// report files, its table, trace and exit code checked; the demo's numbers checked against its own rows.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/account_set.h"
#include "cli/run_program.h"
#include "cli/traced.h"
#include "support/csv.h"

namespace {

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The calculated table's cells: an error cell comes quoted, as it begins with "#".
std::vector<std::vector<std::string>> SplitCsv(const std::string& text) { return ParseCsv(text); }

double Number(const std::string& cell);

// A calculated report read as its author reads it: a cell by the label of its row (the row's first cell) and
// the label of its column in the heading row of its section (the nearest row above whose first cell names the
// section and whose other cells name the columns). An edit of the report that keeps the labels keeps the test.
class LabelledTable {
 public:
  explicit LabelledTable(std::vector<std::vector<std::string>> rows) : rows_(std::move(rows)) {}

  [[nodiscard]] std::string Text(const std::string& row, const std::string& column) const {
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      if (rows_[r].empty() || rows_[r][0] != row) continue;
      for (std::size_t h = r; h-- > 0;) {
        const auto& heading = rows_[h];
        const auto at = std::find(heading.begin() + (heading.empty() ? 0 : 1), heading.end(), column);
        if (at == heading.end()) continue;
        const std::size_t c = static_cast<std::size_t>(at - heading.begin());
        if (c < rows_[r].size()) return rows_[r][c];
        break;
      }
      ADD_FAILURE() << "no column '" << column << "' above the row '" << row << "'";
      return "";
    }
    ADD_FAILURE() << "no row '" << row << "'";
    return "";
  }
  [[nodiscard]] double Value(const std::string& row, const std::string& column) const {
    return Number(Text(row, column));
  }

 private:
  std::vector<std::vector<std::string>> rows_;
};

double Number(const std::string& cell) {
  char* end = nullptr;
  const double v = std::strtod(cell.c_str(), &end);
  EXPECT_TRUE(!cell.empty() && *end == '\0') << "not a number: " << cell;
  return v;
}

double ScalarOf(const std::string& db, const std::string& sql) {
  sqlite3* handle = nullptr;
  sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  double v = NAN;
  if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    v = sqlite3_column_double(stmt, 0);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(handle);
  return v;
}

using Calc = AccountSetTest;

TEST_F(Calc, CalculatesFormulaCellsKeepsTheOthersAndShowsEachFailure) {
  struct Case {
    const char* what;
    std::string report;
    std::vector<std::string> args;
    int exitCode;
    std::string out;
    std::string err;  // exact, or a part when errIsPart
    bool errIsPart = false;
  };
  const Case cases[] = {
      {"typical", "名称,值\n余额,=WLJE(1001,DQYE)\n数量,\"=WLSL(1001,DQYE)\"\n", {}, 0,
       "名称,值\n余额,350.75\n数量,35\n", ""},
      {"storage form and a voucher family", "\"=WLJE_(0,0,0,1001,DQYE,0)\",\"=WLPZJE(1001,DFFS)\",=WLJE(3001,DQYE)\n",
       {}, 0, "350.75,-30,0\n", "vornix calc: C1: warning: material '3001' matches no row of MMYE200403 for client 000\n"},
      {"a failing cell among good ones", "x,\"=WLJE(DQYE)\",\"=WLJE(1001,DQYE)\"\n", {}, 1,
       "x,\"#ERROR: 错误的参数个数\",350.75\n", "vornix calc: B1: 错误的参数个数\n"},
      {"unknown function", "=FOO(B1:B2),\"=WLJE(1001,DQYE)\"\n", {}, 1, "\"#ERROR: unknown function 'FOO'\",350.75\n",
       "vornix calc: A1: unknown function 'FOO'\n"},
      {"denied account set", "\"=WLJE(1001,DQYE,ZTBH=002)\"\n", {"--deny-account-set", "002"}, 1,
       "\"#ERROR: 没有连接该帐套的数据权限。\"\n", "vornix calc: A1: 没有连接该帐套的数据权限。\n"},
      {"unknown account set", "\"=WLJE(1001,DQYE,ZTBH=009)\"\n", {}, 1, "\"#ERROR: 连接帐套失败.\"\n",
       "vornix calc: A1: 连接帐套失败.\n"},
      {"period table missing", "\"=WLJE(2004,5,1001,DQYE)\",\"=WLJE(1001,DQYE)\"\n", {}, 1,
       "\"#ERROR: no such table: MMYE200405\",350.75\n", "vornix calc: A1: no such table: MMYE200405\n"},
      {"department macro from the header", "#department=100102\n\"=WLJE(@BMBH@,DQYE)\"\n", {}, 0, "50.25\n", ""},
      {"the option wins over the header", "#department=100102\n\"=WLJE(@BMBH@,DQYE)\"\n",
       {"--department", "1001"}, 0, "350.75\n", ""},
      {"report date from the header", "#report-date=200405\n\"=WLJE(1001,DQYE)\"\n", {}, 1,
       "\"#ERROR: no such table: MMYE200405\"\n", "no such table: MMYE200405", true},
      {"another client by --config", "\"=WLJE(1001,DQYE)\"\n", {"--config", "HZ_MACODE=800"}, 0, "999\n", ""},
      {"quoted texts keep their quotes", "\"a,b\",\"say \"\"hi\"\"\"\n", {}, 0, "\"a,b\",\"say \"\"hi\"\"\"\n", ""},
      {"unknown header key", "#colour=red\n=WLJE(1001,DQYE)\n", {}, 2, "",
       "line 1: unknown header key 'colour'", true},
      {"a quoted cell not closed", "a\n\"=WLJE(1001,DQYE)\n", {}, 2, "", "line 2: a quoted cell is not closed",
       true},
      // Told it is UTF-8 (found by itself, the file would be read as GBK).
      {"invalid UTF-8 in a formula", "a,=WLJE(1001,DQYE,WLMC='\xc0\xaf')\n", {"--input-encoding", "utf-8"}, 2, "",
       "vornix calc: cell B1 is not valid UTF-8 (byte 22)", true},
      {"GBK report with --encoding gbk", "\xd3\xe0\xb6\xee,=WLJE(1001,DQYE)\n", {"--encoding", "gbk"}, 0,
       "\xd3\xe0\xb6\xee,350.75\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string report = dir_.File("report.csv");
    WriteFile(report, c.report);
    std::vector<std::string> args = {"calc", "--db", db_, report};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult r = RunProgram(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.out, c.out);
    if (c.errIsPart) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err, c.err);
    }
  }
}

TEST_F(Calc, ReadsTheReportAsASpreadsheetSavesIt) {
  // The department comes from the header line, the label is Chinese: lost header lines or a misread encoding
  // would show in the value or the label.
  const std::string utf8 = "#department=100102\n本部门,\"=WLJE(@BMBH@,DQYE)\"\n";
  const std::string gbk = "#department=100102\n\xB1\xBE\xB2\xBF\xC3\xC5,\"=WLJE(@BMBH@,DQYE)\"\n";  // 本部门
  const std::string bom = "\xEF\xBB\xBF";
  const auto crlf = [](std::string text) {
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.insert(at, "\r");
    return text;
  };
  struct Case {
    const char* what;
    std::string report;
    std::vector<std::string> args;
    std::string out;  // --out's file
    std::string err;
  } cases[] = {
      {"UTF-8", utf8, {}, "本部门,50.25\n", ""},
      {"CSV UTF-8, with a byte-order mark, which comes back", bom + utf8, {}, bom + "本部门,50.25\n", ""},
      {"CRLF line ends", crlf(utf8), {}, "本部门,50.25\n", ""},
      {"a mark and CRLF", bom + crlf(utf8), {}, bom + "本部门,50.25\n", ""},
      {"GBK, found by itself", gbk, {}, "本部门,50.25\n", "is not UTF-8: read as GBK"},
      {"GBK, given", gbk, {"--input-encoding", "gbk"}, "本部门,50.25\n", ""},
      {"GBK throughout", gbk, {"--encoding", "gbk"}, "\xB1\xBE\xB2\xBF\xC3\xC5,50.25\n", ""},
      {"a UTF-8 file in a GBK run", utf8, {"--encoding", "gbk"}, "\xB1\xBE\xB2\xBF\xC3\xC5,50.25\n",
       "is UTF-8: read as UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_.File("report.csv"), out = dir_.File("out.csv");
    WriteFile(path, c.report);
    std::vector<std::string> args = {"calc", "--db", db_, path, "--out", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult r = RunProgram(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(out), c.out);
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
  }
  // A file that is neither, and a header line that cannot be read, say so.
  const std::string path = dir_.File("bad.csv");
  WriteFile(path, "\xFF\xFF,1\n");
  ProgramResult r = RunProgram({"calc", "--db", db_, path});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("is not GBK either"), std::string::npos) << r.err;
  r = RunProgram({"calc", "--db", db_, path, "--input-encoding", "gbk"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("is not GBK: give its encoding"), std::string::npos) << r.err;
  WriteFile(path, "\xC0\xAF,1\n");
  r = RunProgram({"calc", "--db", db_, path, "--input-encoding", "utf-8", "--encoding", "gbk"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("is not valid UTF-8 (byte 1)"), std::string::npos) << r.err;
  WriteFile(path, bom + "#department=1\r\n#department\r\n=WLJE(1001,DQYE)\r\n");
  r = RunProgram({"calc", "--db", db_, path});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("line 2: a header line is #KEY=VALUE"), std::string::npos) << r.err;
}

TEST_F(Calc, RefusesAnUnreadableReportAndAMissingDatabase) {
  WriteFile(dir_.File("report.csv"), "=WLJE(1001,DQYE)\n");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exitCode;
    std::string err;
  };
  const Case cases[] = {
      {"no such report", {"calc", "--db", db_, dir_.File("none.csv")}, 2,
       "vornix calc: cannot read the report file '" + dir_.File("none.csv") + "'\n"},
      {"a folder for a report", {"calc", "--db", db_, dir_.File("")}, 2,
       "vornix calc: cannot read the report file '" + dir_.File("") + "'\n"},
      {"no such database", {"calc", "--db", dir_.File("none.db"), dir_.File("report.csv")}, 3,
       "vornix calc: cannot open the account-set database '" + dir_.File("none.db") + "': unable to open database "
       "file\n"},
      {"no database and no demo", {"calc", dir_.File("report.csv")}, 3,
       "vornix calc: no account-set database: give --db FILE, or run 'vornix demo' to create the demo account set "
       "in /nonexistent/demo.db\n"},
      {"no report named", {"calc", "--db", db_}, 2, "REPORT is required", },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramResult r = RunProgram(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

TEST_F(Calc, WritesTheTableAsideAndTheTraceOfEveryFormulaCell) {
  const std::string report = dir_.File("report.csv"), out = dir_.File("out.csv"), trace = dir_.File("trace.txt");
  WriteFile(report, "余额,=WLJE(1001,DQYE)\n\"=WLJE(DQYE)\",=WLJE(1001,DQYE)\n");
  const ProgramResult r = RunProgram({"calc", "--db", db_, report, "--out", out, "--trace", trace});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vornix calc: A2: 错误的参数个数\n");
  EXPECT_EQ(ReadFile(out), "余额,350.75\n\"#ERROR: 错误的参数个数\",350.75\n");
  const std::string statement =
      " select sum(YEB.SALK3) from   MMYE200403 YEB  where  YEB.MATNR>='1001' and YEB.MATNR<='1001A'  and    "
      "YEB.MANDT='000'  group by  YEB.MATNR";
  const std::string b1 = "B1\n  formula:   =WLJE(1001,DQYE)\n  storage:   WLJE_(0,0,0,1001,DQYE,0)\n  statement: " +
                         statement + "\n  trace:     [函数] WLJE_(0,0,0,1001,DQYE,0) [取数SQL] " + statement +
                         "\n  plan:      fused query 1, shape 1\n  value:     350.75\n";
  const std::string a2 =
      "A2\n  formula:   =WLJE(DQYE)\n  storage:   WLJE(DQYE)\n  statement: \n  trace:     \n  error:     "
      "错误的参数个数\n";
  const std::string b2 = b1.substr(0, 0) + "B2" + b1.substr(2);
  // Then the one query that answered both cells, one pass over their table.
  EXPECT_EQ(ReadFile(trace), b1 + a2 + b2 +
                                 "fused query 1:\n  select YEB.MATNR, YEB.MANDT, YEB.SALK3 from MMYE200403 YEB\n");
}

// The demo account set, made once for the tests below that read it.
class Demo : public ::testing::Test {
 protected:
  void SetUp() override {
    const ProgramResult r = RunProgram({"demo", "--db", db_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    demoOut_ = r.out;
  }
  TempDir dir_;
  std::string db_ = dir_.File("demo.db");
  std::string demoOut_;
};

TEST_F(Demo, PrintsTheExampleReportWhoseNumbersAgreeWithTheRows) {
  EXPECT_EQ(demoOut_.rfind("Demo account set: " + db_ + " (report date 200403, current year 2004)\n\n"
                           "物料收发存汇总表   2004年3月     集团本部\n",
                           0),
            0u)
      << demoOut_;
  const ProgramResult r = RunProgram({"calc", "--db", db_, VORNIX_SOURCE_DIR "/demo/demo_report.csv"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const LabelledTable t(SplitCsv(r.out));
  // The movements of the month carry the opening balance to the closing one, class by class and in total.
  double closing = 0;
  for (const char* cls : {"1001 原材料-钢材", "1002 原材料-化工", "2001 辅助材料", "3001 包装物"}) {
    SCOPED_TRACE(cls);
    EXPECT_NEAR(t.Value(cls, "期初金额") + t.Value(cls, "本月收入") + t.Value(cls, "本月发出"), t.Value(cls, "期末金额"),
                0.005);
    closing += t.Value(cls, "期末金额");
  }
  EXPECT_NEAR(closing, t.Value("合计", "期末金额"), 0.005);
  // The balance is what the period table holds for the client; the region is its two units.
  EXPECT_NEAR(t.Value("合计", "期末金额"), ScalarOf(db_, "select sum(SALK3) from MMYE200403 where MANDT='000'"),
              0.005);
  EXPECT_NEAR(t.Value("合计", "期末数量"), ScalarOf(db_, "select sum(LBKUM) from MMYE200403 where MANDT='000'"),
              0.005);
  const double beijing = t.Value("0101 北京钢铁厂", "期末金额"), tianjin = t.Value("0102 天津机械厂", "期末金额");
  EXPECT_NEAR(beijing + tianjin, t.Value("01 华北事业部", "期末金额"), 0.005);
  EXPECT_NEAR(beijing + tianjin + t.Value("0201 广州物流中心", "期末金额"), t.Value("合计", "期末金额"), 0.005);
  // The department macro names the first cost centre; the class table agrees with the balance table.
  EXPECT_EQ(t.Text("本部门 (@BMBH@)", "本月领用金额"), t.Text("100010 炼钢车间", "本月领用金额"));
  EXPECT_EQ(t.Text("钢材类 (WLFL)", "金额"), t.Text("1001 原材料-钢材", "期末金额"));
  // The 2003 closing balance is the opening balance of 2004 plus what January and February moved.
  const double moved = ScalarOf(db_,
                                "select sum(case SHKZG when 'S' then DMBTR else -DMBTR end) from PSMMPZ "
                                "where MANDT='000' and GJAHR='2004' and substr(BLDAT,5,2)<='02'");
  EXPECT_NEAR(t.Value("2003年末", "金额") + moved, t.Value("合计", "期初金额"), 0.005);
  EXPECT_GT(t.Value("客户端 800", "金额"), 0);  // the second client has stock too
}

TEST_F(Demo, CalculatesAReportOfSomeHundredCellsWithFailuresInIt) {
  // Every material class and period of 2004 by four families, and one failing cell a row.
  std::string report = "类别,月,期末,收入,发出,数量,错误\n";
  int rowsWritten = 0;
  for (const char* cls : {"1001", "1002", "2001", "3001"}) {
    for (int month = 1; month <= 12; ++month) {
      const std::string m = std::to_string(month);
      report += std::string(cls) + "," + m + ",\"=WLJE(2004," + m + "," + cls + ",DQYE)\",\"=WLPZJE(2004," + m +
                "," + cls + ",JFFS)\",\"=WLPZJE(2004," + m + "," + cls + ",DFFS)\",\"=WLSL(2004," + m + "," + cls +
                ",DQYE)\",\"=WLJE(" + cls + ")\"\n";
      ++rowsWritten;
    }
  }
  const std::string path = dir_.File("big.csv"), trace = dir_.File("trace.txt");
  WriteFile(path, report);
  const ProgramResult r = RunProgram({"calc", "--db", db_, path, "--trace", trace});
  EXPECT_EQ(r.exitCode, 1);
  const auto rows = SplitCsv(r.out);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(rowsWritten + 1));
  for (std::size_t i = 2; i < rows.size(); ++i) {
    if (rows[i][1] == "1") continue;  // a new class starts
    SCOPED_TRACE(rows[i][0] + "/" + rows[i][1]);
    EXPECT_NEAR(Number(rows[i - 1][2]) + Number(rows[i][3]) + Number(rows[i][4]), Number(rows[i][2]), 0.005);
    EXPECT_EQ(rows[i][6], "#ERROR: 错误的参数个数");
  }
  // One trace entry and one message a formula cell.
  std::size_t entries = 0, messages = 0;
  const std::string text = ReadFile(trace);
  for (std::size_t at = text.find("\n  formula:   ="); at != std::string::npos; at = text.find("\n  formula:   =", at + 1)) {
    ++entries;
  }
  for (std::size_t at = r.err.find(": 错误的参数个数\n"); at != std::string::npos; at = r.err.find(": 错误的参数个数\n", at + 1)) {
    ++messages;
  }
  EXPECT_EQ(entries, static_cast<std::size_t>(rowsWritten * 5));
  EXPECT_EQ(messages, static_cast<std::size_t>(rowsWritten));
}

TEST_F(Demo, FetchAndCalcUseTheDemoAccountSetWithoutDb) {
  setenv("VORNIX_DEMO_DB", db_.c_str(), 1);
  const ProgramResult withDb = RunProgram({"fetch", "--db", db_, "WLJE(1001,DQYE)"});
  const ProgramResult without = RunProgram({"fetch", "WLJE(1001,DQYE)"});
  EXPECT_EQ(withDb.exitCode, 0) << withDb.err;
  EXPECT_EQ(without.out, withDb.out);
  const ProgramResult rows = RunProgram({"fetch", "--rows", "WLCBJE(1001,100010,DFFS)"});
  EXPECT_EQ(rows.exitCode, 0) << rows.err;
  EXPECT_GT(std::count(rows.out.begin(), rows.out.end(), '\n'), 2);
}

}  // namespace

namespace {

TEST_F(Calc, EvaluatesCellsInTheOrderTheirReferencesAskAndNamesEachFailure) {
  struct Case {
    const char* what;
    std::string report;
    int exitCode;
    std::string out;
  };
  const Case cases[] = {
      {"a chain read bottom up", "=B1*2,=C1+1,=WLJE(1001,DQYE)\n", 0, "703.5,351.75,350.75\n"},
      {"a range over calls, values and texts", "1,=WLSL(1001,DQYE),x,=SUM(A1:C1),=AVERAGE(A1:B1)\n", 0,
       "1,35,x,36,18\n"},
      {"a number typed as a text is a number", "\"12\",=A1+1\n", 0, "12,13\n"},
      {"a cycle fails every cell on it", "=B1+1,=A1+1,=A1\n", 1,
       "\"#ERROR: circular reference: A1 -> B1 -> A1\",\"#ERROR: circular reference: A1 -> B1 -> A1\","
       "\"#ERROR: depends on A1 (circular reference: A1 -> B1 -> A1)\"\n"},
      {"a cell that reads a failed call fails with it", "=WLJE(DQYE),=A1/1000,=B1+1\n", 1,
       "\"#ERROR: 错误的参数个数\",\"#ERROR: depends on A1 (错误的参数个数)\",\"#ERROR: depends on A1 (错误的参数个数)\"\n"},
      {"a text in arithmetic", "abc,=A1+1\n", 1, "abc,\"#ERROR: the text 'abc' is not a number\"\n"},
      {"a reference past the table", "=Z99+WLJE(1001,DQYE)\n", 1, "\"#ERROR: reference outside the sheet: Z99\"\n"},
      {"a sheet a CSV report has not", "=Other!A1\n", 1, "\"#ERROR: unknown sheet 'Other'\"\n"},
      {"nothing after a call is dropped", "=WLJE(1001,DQYE)/1000,=WLJE(1001,DQYE) WLJE(1001,DQYE)\n", 1,
       "0.35075,\"#ERROR: syntax error: unexpected 'WLJE'\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string report = dir_.File("report.csv");
    WriteFile(report, c.report);
    const ProgramResult r = RunProgram({"calc", "--db", db_, report});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

// A calculated table whose cells begin with "#" (a header line when unquoted at the top) or come from a formula
// that does not parse is written so that calculating it again reads the same cells.
TEST_F(Calc, ACalculatedTableReadsBackAsTheSameCells) {
  struct Case {
    const char* input;
    std::string first;  // the table written from it
  };
  const Case cases[] = {
      {"csv-readback-hash.csv", "\"#a=b\",c\n350.75,2\n"},
      {"csv-readback-eq.csv", "\"#ERROR: syntax error: the formula ends early\",x\n350.75,2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string once = dir_.File("once.csv"), twice = dir_.File("twice.csv");
    RunProgram({"calc", "--db", db_, std::string(VORNIX_SOURCE_DIR "/tests/cli/data/") + c.input, "--out", once});
    EXPECT_EQ(ReadFile(once), c.first);
    const ProgramResult r = RunProgram({"calc", "--db", db_, once, "--out", twice});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(twice), c.first);
  }
}

TEST_F(Calc, TracesEachCallOfAnExpression) {
  const std::string report = dir_.File("report.csv"), trace = dir_.File("trace.txt");
  WriteFile(report, "=WLJE(1001,DQYE)+WLSL(1001,DQYE),=A1*2\n");
  const ProgramResult r = RunProgram({"calc", "--db", db_, report, "--trace", trace});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string text = ReadFile(trace);
  EXPECT_NE(text.find("A1\n  formula:   =WLJE(1001,DQYE)+WLSL(1001,DQYE)\n  call:      WLJE(1001,DQYE)\n"
                      "  storage:   WLJE_(0,0,0,1001,DQYE,0)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  call gave: 350.75\n  call:      WLSL(1001,DQYE)\n"), std::string::npos) << text;
  EXPECT_EQ(TracedOutcomes(text), (std::vector<std::pair<std::string, std::string>>{{"A1", "value 385.75"},
                                                                                   {"B1", "value 771.5"}}));
}

}  // namespace

namespace {

// A formula is hostile input: a megabyte of brackets and a chain of twenty thousand cells are walked with the
// program's own stacks, not the machine's.
TEST_F(Calc, TakesAMegabyteOfBracketsAndALongChainWithoutRecursion) {
  const std::size_t depth = 1 << 20, chain = 20000;
  std::string report = "\"=" + std::string(depth, '(') + "WLJE(1001,DQYE)" + std::string(depth, ')') + "/2\"\n";
  for (std::size_t row = 2; row <= chain; ++row) report += "=A" + std::to_string(row - 1) + "+1\n";
  const std::string path = dir_.File("deep.csv"), out = dir_.File("out.csv");
  WriteFile(path, report);
  const ProgramResult r = RunProgram({"calc", "--db", db_, path, "--out", out});
  EXPECT_EQ(r.exitCode, 0) << r.err.substr(0, 400);
  const auto rows = ParseCsv(ReadFile(out));
  ASSERT_EQ(rows.size(), chain);
  EXPECT_EQ(rows[0][0], "175.375");
  EXPECT_EQ(rows[chain - 1][0], "20174.375");
}

}  // namespace
