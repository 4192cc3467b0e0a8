// A code that matches nothing on the account set (a unit whose leading zero a spreadsheet dropped, a typo in a
// material, cost centre or class) makes its cell's 0 a warning naming the cell and the code, or with --strict
// the cell's failure; the same codes that match, and a zero on codes that match, say nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_program.h"

namespace {

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The demo account set, made once for the suite.
class Codes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const ProgramResult r = RunProgram({"demo", "--db", Db()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string Db() { return dir_->File("demo.db"); }
  static TempDir* dir_;
};
TempDir* Codes::dir_ = nullptr;

struct Case {
  const char* formula;
  const char* value;    // as the table shows it without --strict
  const char* warning;  // empty: none
};

// Each a row "label,value" of one report: B2 is the first.
const Case kCases[] = {
    {"WLJE(0,0,101,1:3,DQYE)", "0", "unit '101' matches no row of HZDWZD"},
    {"WLJE(0,0,0101,1:3,DQYE)", "4202753.05", ""},
    {"WLJE(9999,DQYE)", "0", "material '9999' matches no row of MMYE200403 for client 000"},
    {"WLJE(1001,DQYE)", "2388792.66", ""},
    {"WLPZJE(7:8,JFFS)", "0", "material '7:8' matches no row of PSMMPZ for client 000"},
    {"WLCBJE(1:3,999999,DFFS)", "0", "cost centre '999999' matches no row of PSMMCBPZ for client 000"},
    {"WLCBJE(1:3,100010,DFFS)", "-240553.57", ""},
    {"WLFLJE(1:3,DQYE,WLFL='9999')", "0", "class '9999' matches no row of MMFL200403 for client 000"},
    {"WLFLJE(1:3,DQYE,WLFL='1001')", "2388792.66", ""},
    // Every code matches: the author's condition is what left no row.
    {"WLJE(1001,DQYE,MANDT='999')", "0", ""},
    // The call gave 0 inside an expression whose value is not.
    {"WLJE(0,0,101,1:3,DQYE)+1", "1", "unit '101' matches no row of HZDWZD"},
    // Two lost codes of one call, each said.
    {"WLJE(0,0,101,9999,DQYE)", "0",
     "unit '101' matches no row of HZDWZD\nmaterial '9999' matches no row of MMYE200403 for client 000"},
};

std::string Cell(std::size_t k) { return "B" + std::to_string(k + 2); }

// Each warning line of `c` as stderr says it for cell `name`, with `between` after the cell's name.
std::string Said(const Case& c, const std::string& name, const std::string& between) {
  std::string said, rest = c.warning;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    said += "vornix calc: " + name + ": " + between + rest.substr(0, end) + "\n";
    rest = end == std::string::npos ? "" : rest.substr(end + 1);
  }
  return said;
}

std::string WriteReport(const TempDir& dir) {
  std::string report = "#report-date=200403\ncell,value\n";
  for (const Case& c : kCases) report += std::string("x,\"=") + c.formula + "\"\n";
  const std::string path = dir.File("codes.csv");
  WriteFile(path, report);
  return path;
}

TEST_F(Codes, WarnsOfEachZeroThatRestsOnACodeNoRowHasNamingTheCellAndTheCode) {
  TempDir dir;
  const std::string trace = dir.File("trace.txt");
  const ProgramResult r = RunProgram({"calc", "--db", Db(), WriteReport(dir), "--trace", trace});
  std::string out = "cell,value\n", err;
  for (std::size_t k = 0; k < std::size(kCases); ++k) {
    out += std::string("x,") + kCases[k].value + "\n";
    err += Said(kCases[k], Cell(k), "warning: ");
  }
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);
  // The trace says each warning after its cell's value.
  const std::string traced = ReadFile(trace);
  for (std::size_t k = 0; k < std::size(kCases); ++k) {
    SCOPED_TRACE(kCases[k].formula);
    const std::size_t at = traced.find(Cell(k) + "\n  formula:   =" + kCases[k].formula + "\n");
    ASSERT_NE(at, std::string::npos) << traced;
    const std::size_t value = traced.find(std::string("  value:     ") + kCases[k].value + "\n", at);
    ASSERT_NE(value, std::string::npos);
    const std::size_t after = traced.find('\n', value) + 1;
    std::string warnings, rest = kCases[k].warning;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      warnings += "  warning:   " + rest.substr(0, end) + "\n";
      rest = end == std::string::npos ? "" : rest.substr(end + 1);
    }
    EXPECT_EQ(traced.compare(after, warnings.size(), warnings), 0) << traced.substr(at, 2000);
    EXPECT_NE(traced.compare(after + warnings.size(), 12, "  warning:  "), 0);
  }
}

TEST_F(Codes, StrictFailsEachCellThatRestsOnACodeNoRowHasWithTheWarningsText) {
  TempDir dir;
  const ProgramResult r = RunProgram({"calc", "--db", Db(), WriteReport(dir), "--strict"});
  std::string out = "cell,value\n", err;
  for (std::size_t k = 0; k < std::size(kCases); ++k) {
    const std::string warning = kCases[k].warning;
    // A cell fails with its first lost code.
    const std::string first = warning.substr(0, warning.find('\n'));
    out += "x," + (warning.empty() ? std::string(kCases[k].value) : "\"#ERROR: " + first + "\"") + "\n";
    if (!warning.empty()) err += "vornix calc: " + Cell(k) + ": " + first + "\n";
  }
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);
}

}  // namespace
