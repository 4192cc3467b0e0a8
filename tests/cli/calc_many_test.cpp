// A month's reports in one run: several reports, or one report for several units, calculated together, each
// output the same, cell for cell, as its own run gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/run_program.h"

namespace {

class CalcMany : public ::testing::Test {
 protected:
  void SetUp() override {
    const ProgramResult r = RunProgram({"demo", "--db", db_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::filesystem::create_directory(out_);
    // Cells that the unit changes (the balance, a movement) and one it does not (a text), and a failing one.
    std::ofstream(units_, std::ios::binary) << "单位,值\n余额,=WLJE(1001,DQYE)\n发出,=WLPZJE(1:3,DFFS)\n"
                                               "合计,=B2+B3\n坏,=WLJE(DQYE)\n";
  }
  TempDir dir_;
  std::string db_ = dir_.File("demo.db"), out_ = dir_.File("out"), units_ = dir_.File("units.csv");
  const std::string example_ = VORNIX_SOURCE_DIR "/demo/demo_report.csv";
};

TEST_F(CalcMany, EachReportAndUnitIsWhatItsOwnRunGives) {
  const ProgramResult many =
      RunProgram({"calc", "--db", db_, units_, example_, "--units", "0101,0102,0201", "--out-dir", out_});
  EXPECT_EQ(many.exitCode, 1) << many.err;  // the failing cell, in each of the three
  for (const char* unit : {"0101", "0102", "0201"}) {
    SCOPED_TRACE(unit);
    for (const auto& [report, name] : {std::pair{units_, "units"}, std::pair{example_, "demo_report"}}) {
      const ProgramResult one = RunProgram({"calc", "--db", db_, report, "--default-unit", unit, "--format", "csv"});
      EXPECT_EQ(ReadFile(out_ + "/" + name + "-" + unit + ".csv"), one.out);
    }
    // Its failures named after the output they stand in.
    EXPECT_NE(many.err.find("vornix calc " + out_ + "/units-" + unit + ".csv: B5: "), std::string::npos) << many.err;
  }
  // Two reports without units: one output each, named after the report alone.
  const ProgramResult two = RunProgram({"calc", "--db", db_, units_, example_, "--out-dir", out_});
  EXPECT_EQ(two.exitCode, 1);
  EXPECT_EQ(ReadFile(out_ + "/demo_report.csv"), RunProgram({"calc", "--db", db_, example_, "--format", "csv"}).out);
}

TEST_F(CalcMany, RefusesWhatARunOfSeveralCannotWrite) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {"no --out-dir", {units_, example_}, "vornix calc: several reports need --out-dir DIR for their outputs\n"},
      {"units without --out-dir", {units_, "--units", "0101"},
       "vornix calc: --units needs --out-dir DIR for the reports' outputs\n"},
      {"--out beside --out-dir", {units_, "--units", "0101", "--out-dir", out_, "--out", dir_.File("x.csv")},
       "vornix calc: --out names one output: with --out-dir each report has its own\n"},
      {"an empty unit", {units_, "--units", "", "--out-dir", out_}, "vornix calc: --units holds an empty unit code\n"},
      {"no such directory", {units_, "--units", "0101", "--out-dir", dir_.File("none")},
       "vornix calc: --out-dir '" + dir_.File("none") + "' is no directory\n"},
      {"one report twice", {units_, units_, "--out-dir", out_},
       "vornix calc: --out-dir '" + out_ + "/units.csv' names the same file as --out-dir '" + out_ + "/units.csv'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"calc", "--db", db_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult r = RunProgram(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(std::filesystem::is_empty(out_)) << "nothing written";
  }
}

}  // namespace
