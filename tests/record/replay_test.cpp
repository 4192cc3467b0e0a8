// Recording the command line's calls through the recording library and replaying them with `vornix replay`:
// against the same library every call is identical, against the library with a planted change exactly the
// calls it touches differ, and a damaged or empty log is refused with its line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_program.h"
#include "hex.h"

namespace {

const std::string kDemoReport = std::string(VORNIX_SOURCE_DIR) + "/demo/demo_report.csv";

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

using Json = nlohmann::json;

std::size_t Count(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// The program run through the recorder, which forwards to the library and logs every call to `log`.
ProgramResult Recorded(const std::string& log, std::vector<std::string> args) {
  setenv("VORNIX_RECORD_TARGET", VORNIX_LIBRARY_PATH, 1);
  setenv("VORNIX_RECORD_LOG", log.c_str(), 1);
  args.insert(args.begin(), {"--library", VORNIX_RECORDER_PATH});
  ProgramResult r = RunProgram(args);
  unsetenv("VORNIX_RECORD_TARGET");
  unsetenv("VORNIX_RECORD_LOG");
  return r;
}

class ReplayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    db_ = dir_->File("demo.db");
    ASSERT_EQ(RunProgram({"demo", "--db", db_}).exitCode, 0);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // A log of a calculated report and of a few single formulas (each program run appends its own header).
  std::string RecordDay() {
    const std::string log = scratch_.File("day.log");
    EXPECT_EQ(Recorded(log, {"calc", "--db", db_, kDemoReport}).exitCode, 0);
    EXPECT_EQ(Recorded(log, {"storage", "WLJE(DQYE)"}).exitCode, 1);
    EXPECT_EQ(Recorded(log, {"storage", "WLJE(1001,DQYE)"}).exitCode, 0);
    EXPECT_EQ(Recorded(log, {"user", "WLPZJE_(2004,3,0,1001,DFFS,0)"}).exitCode, 0);
    EXPECT_EQ(Recorded(log, {"sql", "--report-date", "200403", "WLCBJE_(0,0,0,1001,100010,DFFS,0)"}).exitCode, 0);
    EXPECT_EQ(Recorded(log, {"sql", "--report-date", "200403", "WLJE_(0,0,0101,1001,DQYE,0)"}).exitCode, 0);
    return log;
  }

  static TempDir* dir_;
  static std::string db_;
  TempDir scratch_;
};

TempDir* ReplayTest::dir_ = nullptr;
std::string ReplayTest::db_;

TEST_F(ReplayTest, ARecordedReportAnswersAsWithoutTheRecorderAndReplaysIdentically) {
  const std::string log = scratch_.File("calc.log");
  const ProgramResult plain = RunProgram({"calc", "--db", db_, kDemoReport});
  const ProgramResult recorded = Recorded(log, {"calc", "--db", db_, kDemoReport});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(recorded.exitCode, 0) << recorded.err;
  EXPECT_EQ(recorded.out, plain.out);
  EXPECT_EQ(recorded.err, plain.err);

  const ProgramResult replay = RunProgram({"replay", log, "--library", VORNIX_LIBRARY_PATH});
  EXPECT_EQ(replay.exitCode, 0) << replay.out << replay.err;
  EXPECT_NE(replay.out.find("WLJE_Calculate      WLJE    Calculate"), std::string::npos) << replay.out;
  EXPECT_EQ(replay.out.find("\nline "), std::string::npos) << replay.out;
}

TEST_F(ReplayTest, EveryCommandsCallsReplayIdenticallyAgainstTheSameLibrary) {
  const std::string log = RecordDay();
  const ProgramResult replay = RunProgram({"replay", log, "--library", VORNIX_LIBRARY_PATH});
  EXPECT_EQ(replay.exitCode, 0) << replay.out << replay.err;
  for (const char* row : {"WLJE_StorageMode", "WLPZJE_UserMode", "WLCBJE_SQLMode", "WLJE_SQLMode", "WLJE_IFExit"}) {
    EXPECT_NE(replay.out.find(row), std::string::npos) << row;
  }
}

// The planted change (planted_target.c, in front of the library): the message "错误的参数个数" becomes
// "对误的参数个数", and the cost-centre statements group by "KOSTl" instead of "KOSTL".
TEST_F(ReplayTest, APlantedChangeListsExactlyTheCallsItTouches) {
  const std::string log = RecordDay();
  setenv("VORNIX_PLANTED_TARGET", VORNIX_LIBRARY_PATH, 1);
  const std::string changed = VORNIX_PLANTED_TARGET_PATH;
  const ProgramResult replay = RunProgram({"replay", log, "--library", changed});
  EXPECT_EQ(replay.exitCode, 1) << replay.err;
  const std::string& out = replay.out;
  // The failing storage call, and the cost-centre SQL call, whose trace shows the statement too.
  EXPECT_NE(out.find("WLJE_StorageMode (family WLJE, mode StorageMode), formula \"WLJE(DQYE)\"\n"
                     "  result differs at byte 0 (recorded 0xB4, replayed 0xB6)\n"
                     "    recorded: \"错误的参数个数\"\n"
                     "    replayed: \"对误的参数个数\"\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("WLCBJE_SQLMode (family WLCBJE, mode SQLMode), formula \"WLCBJE_(0,0,0,1001,100010,DFFS,0)\"\n"
                     "  sql differs at byte 265 (recorded 0x4C 'L', replayed 0x6C 'l')\n"),
            std::string::npos)
      << out;
  // Exactly the calls that build a cost-centre statement (the report's cells and the sql command), and the
  // storage call that failed; the other calls of the same families are identical.
  std::size_t costCentreStatements = 0;
  std::istringstream lines(ReadFile(log));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("{\"entry\":\"WLCB", 0) == 0 &&
        (line.find("_SQLMode\"") != std::string::npos || line.find("_Calculate\"") != std::string::npos)) {
      ++costCentreStatements;
    }
  }
  EXPECT_GT(costCentreStatements, 1u);
  EXPECT_EQ(Count(out, "\nline "), costCentreStatements + 1) << out;
  EXPECT_EQ(Count(out, ": WLCB"), costCentreStatements) << out;
  EXPECT_NE(out.find("WLCBJE_SQLMode      WLCBJE  SQLMode            1          0          1"), std::string::npos) << out;
  EXPECT_NE(out.find("WLJE_SQLMode        WLJE    SQLMode            1          1          0"), std::string::npos) << out;

  // GBK throughout with --encoding gbk.
  const ProgramResult gbk = RunProgram({"--encoding", "gbk", "replay", log, "--library", changed});
  unsetenv("VORNIX_PLANTED_TARGET");
  EXPECT_NE(gbk.out.find("    replayed: \"\xB6\xD4\xCE\xF3"), std::string::npos);
}

// A report cell's statement changes between PrepareCaSQL (the previous cell's) and SetCaSQL, and stays to
// IniResult and the end: the line holds it at the client and at SetCaSQL only, and the replay still compares it
// at every operation. A difference planted at one place alone is found there alone.
TEST_F(ReplayTest, AStatementDifferingAtOneOperationOnlyIsFoundThere) {
  const std::string log = RecordDay();
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(log));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // A cell whose statement is new at SetCaSQL, as the recorder leaves it: out of IniResult's "seen" and "out".
  std::size_t cell = 0;
  Json call;
  std::size_t bind = 0, initiate = 0;
  for (std::size_t i = 0; i < lines.size() && cell == 0; ++i) {
    if (lines[i].find("_Calculate\"") == std::string::npos) continue;
    call = Json::parse(lines[i]);
    for (std::size_t k = 0; k < call["ops"].size(); ++k) {
      if (call["ops"][k]["op"] == "SetCaSQL") bind = k;
      if (call["ops"][k]["op"] == "IniResult") initiate = k;
    }
    if (call["ops"][bind]["seen"].contains("sql") && call["ops"][initiate]["seen"].empty()) cell = i;
  }
  ASSERT_NE(cell, 0u) << "no report cell with a new statement";
  EXPECT_FALSE(call["out"].contains("sql"));
  EXPECT_NE(call["client"]["sql"], call["ops"][bind]["seen"]["sql"]);
  const Json statement = call["ops"][bind]["seen"]["sql"];
  const Json planted = Hex("select 1");

  struct Case {
    const char* where;
    void (*plant)(Json& call, std::size_t bind, std::size_t initiate, const Json& planted, const Json& statement);
    std::vector<std::string> found;
  };
  const Case cases[] = {
      // The host saw another statement at SetCaSQL, the library's own again at IniResult and at the end.
      {"SetCaSQL",
       [](Json& c, std::size_t b, std::size_t i, const Json& p, const Json& s) {
         c["ops"][b]["seen"]["sql"] = p;
         c["ops"][i]["seen"]["sql"] = s;
       },
       {"  SetCaSQL sees sql differs at byte "}},
      // Left out from there on, the planted statement is the recorded one at IniResult and at the end too.
      {"SetCaSQL and after",
       [](Json& c, std::size_t b, std::size_t, const Json& p, const Json&) { c["ops"][b]["seen"]["sql"] = p; },
       {"  SetCaSQL sees sql differs at byte ", "  IniResult sees sql differs at byte ", "  sql differs at byte "}},
      // Where the line leaves the statement out.
      {"IniResult",
       [](Json& c, std::size_t, std::size_t i, const Json& p, const Json& s) {
         c["ops"][i]["seen"]["sql"] = p;
         c["out"]["sql"] = s;
       },
       {"  IniResult sees sql differs at byte "}},
      {"out", [](Json& c, std::size_t, std::size_t, const Json& p, const Json&) { c["out"]["sql"] = p; },
       {"  sql differs at byte "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    Json changed = call;
    c.plant(changed, bind, initiate, planted, statement);
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i == cell ? changed.dump() : lines[i]) + "\n";
    const std::string damaged = scratch_.File("planted.log");
    WriteFile(damaged, text);
    const ProgramResult r = RunProgram({"replay", damaged, "--library", VORNIX_LIBRARY_PATH});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(Count(r.out, "\nline "), 1u) << r.out;
    EXPECT_NE(r.out.find("\nline " + std::to_string(cell + 1) + ": "), std::string::npos) << r.out;
    EXPECT_EQ(Count(r.out, " differs at byte "), c.found.size()) << r.out;
    for (const std::string& found : c.found) EXPECT_NE(r.out.find(found), std::string::npos) << found << r.out;
  }
}

TEST_F(ReplayTest, ADamagedLogIsRefusedWithItsLine) {
  const std::string log = scratch_.File("one.log");
  ASSERT_EQ(Recorded(log, {"sql", "--report-date", "200403", "WLJE_(0,0,0,1001,DQYE,0)"}).exitCode, 0);
  const std::string good = ReadFile(log);
  // Lines: 1 header, 2 IFInit, 3 SQLMode, 4 IFExit.
  const std::size_t sql = good.find("{\"entry\":\"WLJE_SQLMode\"");
  ASSERT_NE(sql, std::string::npos);
  const std::size_t sqlEnd = good.find('\n', sql);
  struct Case {
    const char* name;
    std::string log;
    std::string message;
  };
  std::string badHex = good;
  badHex.replace(badHex.find("\"call\":\"", sql) + 8, 2, "zz");
  std::string unknown = good;
  unknown.replace(sql + 10, 4, "WLXX");
  std::string newer = good;
  newer.replace(newer.find("\"format\":2"), 10, "\"format\":3");
  std::string missing = good;
  missing.replace(missing.find(",\"out\":", sql), sqlEnd - missing.find(",\"out\":", sql), "}");
  const Case cases[] = {
      {"cut line", good.substr(0, sql + (sqlEnd - sql) / 2) + "\n", "line 3: not a whole JSON object (a cut line?)"},
      {"bad hex", badHex, "line 3: bad hex in request.call"},
      {"unknown entry point", unknown, "line 3: unknown entry point \"WLXX_SQLMode\""},
      {"missing field", missing, "line 3: missing field \"out\" in the call"},
      {"newer format", newer, "line 1: a log of format 3, which this replay does not read (it reads formats 1 to 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string damaged = scratch_.File("damaged.log");
    WriteFile(damaged, c.log);
    const ProgramResult r = RunProgram({"replay", damaged, "--library", VORNIX_LIBRARY_PATH});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "vornix replay: the log " + damaged + " cannot be replayed: " + c.message + "\n");
    EXPECT_EQ(r.out, "");
  }
  const ProgramResult none = RunProgram({"replay", scratch_.File("none.log")});
  EXPECT_EQ(none.exitCode, 2);
}

// A storage call whose client has none of the texts the library writes (client code, statement, trace): the
// scripted client starts with them null, as every member it frees, and the call replays identically.
TEST_F(ReplayTest, AClientWithoutWrittenTextsReplaysCleanly) {
  const std::string log = std::string(VORNIX_SOURCE_DIR) + "/tests/record/replay-client-members.log";
  const ProgramResult r = RunProgram({"replay", log, "--library", VORNIX_LIBRARY_PATH});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "entry point         family  mode           calls  identical  different\n"
            "WLJE_StorageMode    WLJE    StorageMode        1          1          0\n"
            "all                                            1          1          0\n");
}

// Nothing replayed is no pass: a log without a call is refused as one that cannot be read.
TEST_F(ReplayTest, ALogWithoutACallIsRefused) {
  const std::string header = R"({"vornix_record":"0.2.0","format":2,"target":"libvornix.so.0"})"
                             "\n";
  struct Case {
    const char* name;
    std::string log;
  };
  const Case cases[] = {
      {"empty", ""},
      {"blank lines", "\n  \r\n\t\n"},
      {"a header", header},
      {"a header for each process", header + header},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string empty = scratch_.File("empty.log");
    WriteFile(empty, c.log);
    const ProgramResult r = RunProgram({"replay", empty, "--library", VORNIX_LIBRARY_PATH});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "vornix replay: the log " + empty + " holds no recorded call\n");
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
