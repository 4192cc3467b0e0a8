// An SQLite account set holds a formula's statement on its own, end to end: through a test build of the
// library whose expression check lets everything pass, the escapes seen in the field reach the database, and
// the program stops each of them there with SQLite's message, stops a statement that runs on at its time
// limit or at Ctrl-C, and keeps the other cells of a report.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/account_set.h"
#include "cli/run_program.h"

namespace {

constexpr char kUnchecked[] = VORNIX_UNCHECKED_LIBRARY;
// As the program prints them.
constexpr char kStatementFailed[] = "vornix fetch: the statement failed on the account-set database: ";
constexpr char kTimeLimit[] = "the statement ran past the time limit and was stopped";

// A condition that SQLite reads as a parameter ":1((')" and then code, while the formula's own scanner sees a
// constant from the quote to the next one: `code` runs as a second part of the statement, and the comment hides
// the client and group restrictions after it. `code` may hold neither a quote nor a comma.
std::string Escape(const std::string& code) { return "WLJE(1001,DQYE,WLBH=:1((') ) UNION " + code + " --((' )))"; }

// Sixteen copies of the five-row period table joined: far more rows than any test waits for.
std::string SlowEscape() {
  std::string from = "MMYE200403 T0";
  for (int i = 1; i < 16; ++i) from += " CROSS JOIN MMYE200403 T" + std::to_string(i);
  return Escape("SELECT sum(T0.SALK3) FROM " + from);
}

class SqliteGuard : public AccountSetTest {
 protected:
  void SetUp() override {
    AccountSetTest::SetUp();
    std::string error;
    ASSERT_TRUE(RunScript(db_, "create table SECRET (NAME text, VALUE real); "
                          "insert into SECRET values ('salary', 12345);", &error)) << error;
  }
};

TEST_F(SqliteGuard, StopsEachEscapeThatTheLibraryLetThroughWithSqlitesMessage) {
  struct Case {
    const char* what;
    std::string formula;
    std::string message;
  };
  const Case cases[] = {
      {"another table", Escape("SELECT sum(VALUE) FROM SECRET"), "access to SECRET.VALUE is prohibited"},
      {"the schema table", Escape("SELECT sum(rootpage) FROM sqlite_master"),
       "access to sqlite_master.rootpage is prohibited"},
      {"a function of the connection", Escape("SELECT randomblob(8)"), "not authorized to use function: randomblob"},
      {"an extension", Escape("SELECT load_extension(1)"), "not authorized to use function: load_extension"},
      {"a pragma function", Escape("SELECT sum(seq) FROM pragma_database_list"), "not authorized"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramResult r = RunProgram({"fetch", "--library", kUnchecked, "--db", db_, c.formula});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), kStatementFailed + c.message + "\n") << r.err;
    // The shipped library refuses the formula before any statement is sent.
    const ProgramResult shipped = RunProgram({"fetch", "--db", db_, c.formula});
    EXPECT_EQ(shipped.exitCode, 1) << shipped.err;
    EXPECT_EQ(shipped.out, "");
  }
}

TEST_F(SqliteGuard, StopsAFetchAtItsTimeLimit) {
  const ProgramResult r = RunProgram({"fetch", "--library", kUnchecked, "--db", db_, "--timeout", "1", SlowEscape()});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), kStatementFailed + std::string(kTimeLimit) + "\n") << r.err;
}

TEST_F(SqliteGuard, FailsTheCellThatRanPastTheTimeLimitAndKeepsTheOthers) {
  const std::string report = dir_.File("report.csv");
  std::ofstream(report, std::ios::binary) << "余额,=WLJE(1001,DQYE)\n慢,=" << SlowEscape() << "\n数量,=WLSL(1001,DQYE)\n";
  const ProgramResult r = RunProgram({"calc", "--library", kUnchecked, "--db", db_, "--timeout", "1", report});
  EXPECT_EQ(r.exitCode, 1);
  // A cell that begins with "#" is quoted, so that the table reads back as the same cells.
  EXPECT_EQ(r.out, "余额,350.75\n慢,\"#ERROR: " + std::string(kTimeLimit) + "\"\n数量,35\n");
  EXPECT_EQ(r.err, "vornix calc: B2: " + std::string(kTimeLimit) + "\n");
}

// True once `pid` catches SIGINT: from then on Ctrl-C sets the program's flag instead of ending it.
bool CatchesInterrupts(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    return (std::stoull(line.substr(7), nullptr, 16) & (1ULL << (SIGINT - 1))) != 0;
  }
  return false;
}

// Waits until `pid` catches SIGINT, not for a time: the statement never ends without the interrupt. False when
// the program ended first.
bool AwaitsCtrlC(pid_t pid) {
  int status = 0;
  while (!CatchesInterrupts(pid)) {
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    usleep(10000);
  }
  return true;
}

TEST_F(SqliteGuard, StopsAStatementWithoutATimeLimitAtCtrlC) {
  const std::string err = dir_.File("stderr");
  const pid_t pid = SpawnProgram({"fetch", "--library", kUnchecked, "--db", db_, "--timeout", "0", SlowEscape()},
                                 "/dev/null", dir_.File("stdout"), err);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(AwaitsCtrlC(pid)) << "the program ended before it caught Ctrl-C: " << ReadFile(err);
  kill(pid, SIGINT);
  EXPECT_EQ(WaitForProgram(pid), 130);
  EXPECT_EQ(ReadFile(err), "vornix fetch: interrupted\n");
}

TEST_F(SqliteGuard, StopsACalcAtCtrlCAndLeavesItsOutputAsItWas) {
  const std::string report = dir_.File("report.csv"), out = dir_.File("out.csv"), err = dir_.File("stderr");
  std::ofstream(report, std::ios::binary) << "余额,=WLJE(1001,DQYE)\n慢,=" << SlowEscape() << "\n";
  std::ofstream(out, std::ios::binary) << "the last report\n";
  const pid_t pid = SpawnProgram({"calc", "--library", kUnchecked, "--db", db_, "--timeout", "0", report, "--out", out},
                                 "/dev/null", dir_.File("stdout"), err);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(AwaitsCtrlC(pid)) << "the program ended before it caught Ctrl-C: " << ReadFile(err);
  kill(pid, SIGINT);
  EXPECT_EQ(WaitForProgram(pid), 130);
  EXPECT_EQ(ReadFile(err), "vornix calc: interrupted\n");
  EXPECT_EQ(ReadFile(out), "the last report\n");
}

}  // namespace
