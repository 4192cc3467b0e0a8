// Faults of the database during `vornix calc`, end to end: the cells that the fault reaches show its message,
// the others keep their values, the exit code says that something failed, and an existing output file is
// either replaced whole or left as it was, never half-written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cli/account_set.h"
#include "cli/run_program.h"

namespace {

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The files in `folder` besides `keep`: a temporary file left behind by the write aside would show here.
std::vector<std::string> OtherFiles(const std::string& folder, const std::vector<std::string>& keep) {
  std::vector<std::string> others;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::find(keep.begin(), keep.end(), name) == keep.end()) others.push_back(name);
  }
  return others;
}

// Starts `program` with `args`, its standard output and error going to the files `out` and `err`; its pid, or
// -1 when it did not start.
pid_t Spawn(const std::string& program, std::vector<std::string> args, const std::string& out,
            const std::string& err) {
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The variable `name` set to `value` for as long as this lives (the programs started meanwhile inherit it).
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
  ~ScopedVariable() { unsetenv(name_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
};

// Another connection that holds the SQLite file under an exclusive lock for as long as it lives.
class ExclusiveLock {
 public:
  explicit ExclusiveLock(const std::string& path) {
    sqlite3_open(path.c_str(), &db_);
    ok_ = sqlite3_exec(db_, "begin exclusive", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~ExclusiveLock() {
    sqlite3_exec(db_, "rollback", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
  }
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;
  [[nodiscard]] bool ok() const { return ok_; }

 private:
  sqlite3* db_ = nullptr;
  bool ok_ = false;
};

TEST(CalcFault, AMissingTableFailsItsCellsAndAnUnreadableConfigurationEndsTheRun) {
  TempDir dir;
  const std::string db = dir.File("account.db"), other = dir.File("other.db"), report = dir.File("report.csv"),
                    out = dir.File("out.csv");
  std::string error;
  ASSERT_TRUE(CreateAccountSet(db, &error)) << error;
  ASSERT_TRUE(CreateAccountSet(other, &error)) << error;
  // Account set 002 is the second file; the report's period 2005/01 has no table in either.
  WriteFile(report,
            "名称,值\n余额,=WLJE(1001,DQYE)\n缺表,=WLJE(2005,1,1001,DQYE)\n另一账套,=WLJE(1001,DQYE,ZTBH=002)\n"
            "数量,=WLSL(1001,DQYE)\n");
  struct Case {
    const char* what;
    bool lockOther;
    int exitCode;
    std::string table;   // the output file afterwards
    std::string err;     // standard error, exactly
  };
  const Case cases[] = {
      {"a missing period table", false, 1,
       "名称,值\n余额,350.75\n缺表,\"#ERROR: no such table: MMYE200501\"\n另一账套,350.75\n数量,35\n",
       "vornix calc: B3: no such table: MMYE200501\n"},
      // The switched account set's configuration (its current year) cannot be read: no cell of the run goes on
      // with a default year in its place, and the earlier output stays.
      {"a locked SQLite file", true, 3, "an earlier table\n",
       "vornix calc: account set 002: cannot read CURRENT_YEAR from LSCONF: database is locked\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(out, "an earlier table\n");
    std::unique_ptr<ExclusiveLock> lock;
    if (c.lockOther) {
      lock = std::make_unique<ExclusiveLock>(other);
      ASSERT_TRUE(lock->ok());
    }
    const ProgramResult r =
        RunProgram({"calc", "--db", db, "--account-set", "002=" + other, report, "--out", out});
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(ReadFile(out), c.table);
    EXPECT_EQ(OtherFiles(dir.File(""), {"account.db", "other.db", "report.csv", "out.csv"}),
              std::vector<std::string>{});
  }
}

// Another process takes the account set's file while a report is calculated: the first statement waits out the
// lock within its time limit, the rest fail at once, and the run ends with the cause, its old output kept.
TEST(CalcFault, AnAccountSetLockedInTheMiddleOfACalcEndsTheRunWithinTheTimeLimit) {
  TempDir dir;
  const std::string db = dir.File("account.db"), report = dir.File("report.csv"), out = dir.File("out.csv");
  std::string error;
  ASSERT_TRUE(CreateAccountSet(db, &error)) << error;
  std::string cells;
  for (int i = 0; i < 20; ++i) cells += "c" + std::to_string(i) + ",=WLJE(100" + std::to_string(i % 3) + ",DQYE)\n";
  WriteFile(report, cells);
  WriteFile(out, "an earlier table\n");
  pid_t pid = -1;
  {
    const ScopedVariable pause("VORNIX_CALC_PAUSE_AFTER", "1");
    pid = Spawn(VORNIX_CLI_TESTHOOKS_PATH, {"calc", "--db", db, report, "--out", out, "--timeout", "1"},
                dir.File("stdout"), dir.File("stderr"));
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status)) << "the calculation ended before its pause";
  const ExclusiveLock lock(db);
  ASSERT_TRUE(lock.ok());
  const auto start = std::chrono::steady_clock::now();
  kill(pid, SIGCONT);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(ReadFile(dir.File("stderr")),
            "vornix calc: the account set is locked by another process (database is locked)\n");
  EXPECT_EQ(ReadFile(out), "an earlier table\n");
  EXPECT_LT(took, std::chrono::seconds(3)) << "one wait of the time limit, not one a cell";
}

TEST(CalcFault, LeavesAnExistingOutputAsItWasWhenTheAccountSetCannotBeOpened) {
  TempDir dir;
  const std::string report = dir.File("report.csv"), out = dir.File("out.csv");
  WriteFile(report, "名称,值\n余额,=WLJE(1001,DQYE)\n");
  WriteFile(out, "an earlier table\n");
  const ProgramResult r = RunProgram({"calc", "--db", dir.File("missing.db"), report, "--out", out});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.err.find("cannot open the account-set database"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(out), "an earlier table\n");
  EXPECT_EQ(OtherFiles(dir.File(""), {"report.csv", "out.csv"}), std::vector<std::string>{});
}

TEST(CalcFault, ReplacesTheFileThatALinkNamesAndKeepsTheLink) {
  TempDir dir;
  const std::string db = dir.File("account.db"), report = dir.File("report.csv"), real = dir.File("real.csv"),
                    link = dir.File("link.csv");
  std::string error;
  ASSERT_TRUE(CreateAccountSet(db, &error)) << error;
  WriteFile(report, "余额,=WLJE(1001,DQYE)\n");
  WriteFile(real, "an earlier table\n");
  std::filesystem::create_symlink("real.csv", link);
  const ProgramResult r = RunProgram({"calc", "--db", db, report, "--out", link});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFile(real), "余额,350.75\n");
  EXPECT_EQ(OtherFiles(dir.File(""), {"account.db", "report.csv", "real.csv", "link.csv"}),
            std::vector<std::string>{});
}

// The pause that the test below relies on is a hook of the test build alone: the shipped program calculates
// straight through, and does not even name the variable.
TEST(CalcPause, StopsOnlyTheTestBuildAfterTheGivenNumberOfCells) {
  TempDir dir;
  const std::string db = dir.File("account.db"), report = dir.File("report.csv"), out = dir.File("stdout");
  std::string error;
  ASSERT_TRUE(CreateAccountSet(db, &error)) << error;
  WriteFile(report, "a,=WLJE(1001,DQYE)\nb,=WLSL(1001,DQYE)\nc,=WLJE(100102,DQYE)\n");
  struct Case {
    const char* what;
    const char* program;
    bool pauses;
  };
  const Case cases[] = {
      {"the shipped program", VORNIX_CLI_PATH, false},
      {"the test build", VORNIX_CLI_TESTHOOKS_PATH, true},
  };
  const ScopedVariable pause("VORNIX_CALC_PAUSE_AFTER", "2");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const pid_t pid = Spawn(c.program, {"calc", "--db", db, report}, out, dir.File("stderr"));
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    EXPECT_EQ(WIFSTOPPED(status), c.pauses);
    if (WIFSTOPPED(status)) {
      kill(pid, SIGCONT);
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(dir.File("stderr"));
    EXPECT_EQ(ReadFile(out), "a,350.75\nb,35\nc,50.25\n");
  }
  EXPECT_EQ(ReadFile(VORNIX_CLI_PATH).find("VORNIX_CALC_PAUSE_AFTER"), std::string::npos);
}

// scripts/pg-test.sh gives the server ($VORNIX_PG_URL) and the command that stops it ($VORNIX_PG_STOP). The
// program's test build stops itself after two cells (VORNIX_CALC_PAUSE_AFTER); the server is stopped while it
// waits.
// A server lost in the middle of a calculation ends the run with one message that gives the cause, and leaves
// the earlier output as it was: a table of #ERROR cells for every statement of that account set would hide it.
TEST(PostgresFault, TheServerStoppedInTheMiddleOfACalcEndsTheRunWithItsCause) {
  const char* url = std::getenv("VORNIX_PG_URL");
  const char* stop = std::getenv("VORNIX_PG_STOP");
  if (url == nullptr || *url == '\0' || stop == nullptr || *stop == '\0') {
    GTEST_SKIP() << "no PostgreSQL server to stop (scripts/pg-test.sh starts one)";
  }
  TempDir dir;
  const std::string sqlite = dir.File("demo.db"), report = dir.File("report.csv"), out = dir.File("out.csv");
  ASSERT_EQ(RunProgram({"demo", "--db", sqlite}).exitCode, 0);
  const ProgramResult balance = RunProgram({"fetch", "--db", sqlite, "WLJE(1001,DQYE)"});
  const ProgramResult quantity = RunProgram({"fetch", "--db", sqlite, "WLSL(1001,DQYE)"});
  ASSERT_EQ(balance.exitCode, 0);
  ASSERT_EQ(quantity.exitCode, 0);
  // Account set 002 is on the server: its first cell runs before the stop, its second after.
  WriteFile(report, "pg,=WLJE(1001,DQYE,ZTBH=002)\nsqlite,=WLJE(1001,DQYE)\npg,=WLSL(1001,DQYE,ZTBH=002)\n"
                    "sqlite,=WLSL(1001,DQYE)\n");

  // Cell by cell (without reuse each cell's statement runs as the cell is calculated) the first cell of account
  // set 002 runs before the stop, its second after; with the report's plan every statement runs after the
  // library has made them all, so both of account set 002 meet the stopped server.
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"cell by cell", {"--no-reuse"}},
      {"the report's plan", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(RunProgram({"demo", "--db", url}).exitCode, 0);
    WriteFile(out, "an earlier table\n");
    const std::string err = dir.File("stderr");
    std::vector<std::string> args = {"calc", "--db", sqlite, "--account-set", std::string("002=") + url, report,
                                     "--out", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    pid_t pid = -1;
    {
      const ScopedVariable pause("VORNIX_CALC_PAUSE_AFTER", "2");
      pid = Spawn(VORNIX_CLI_TESTHOOKS_PATH, args, dir.File("stdout"), err);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the calculation ended before its pause";
    EXPECT_EQ(std::system(stop), 0);
    kill(pid, SIGCONT);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(ReadFile(out), "an earlier table\n");
    const std::string said = ReadFile(err);
    EXPECT_EQ(said.rfind("vornix calc: account set 002: the connection to the account set's server was lost: ", 0), 0u)
        << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    if (const char* start = std::getenv("VORNIX_PG_START")) {
      ASSERT_EQ(std::system(start), 0);
    } else {
      break;  // the server stays stopped
    }
  }
}

}  // namespace
