// What the time limit cannot stop, the program does not start, and a fault ends the run cleanly with its
// cause: the statement bounds, the host's own lookups, a locked account set and a server that says nothing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "cli/account_set.h"
#include "cli/run_program.h"

namespace {

class Bounded : public AccountSetTest {};

TEST_F(Bounded, AStatementPastItsLimitsIsRefusedBeforeItRunsAndTheCellIsNamed) {
  const std::string longText(1100, 'x');
  const std::string likePattern(300, '%');
  struct Case {
    const char* what;
    std::string formula;
    std::vector<std::string> options;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a long constant", "WLJE_(0,0,0,1001,DQYE,WLMC='" + longText + "')", {},
       "a text constant of 1100 bytes is longer than the limit of 1024 bytes"},
      {"a long LIKE pattern", "WLJE_(0,0,0,1001,DQYE,WLMC LIKE '" + likePattern + "')", {},
       "a LIKE pattern of 300 bytes is longer than the limit of 256 bytes"},
      {"a statement past --max-statement", "WLJE_(0,0,0,1001,DQYE,WLMC='" + std::string(200, 'y') + "')",
       {"--max-statement", "300"}, "is longer than the limit of 300 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> fetch = {"fetch", "--db", db_, c.formula};
    fetch.insert(fetch.end(), c.options.begin(), c.options.end());
    const ProgramResult fetched = RunProgram(fetch);
    EXPECT_EQ(fetched.exitCode, 1);
    EXPECT_NE(fetched.err.find("vornix fetch: the statement is refused: "), std::string::npos) << fetched.err;
    EXPECT_NE(fetched.err.find(c.message), std::string::npos) << fetched.err;

    const std::string report = dir_.File("report.csv");
    std::ofstream(report, std::ios::binary) << "a,\"=" << c.formula << "\"\n";
    std::vector<std::string> calc = {"calc", "--db", db_, report, "--format", "csv"};
    calc.insert(calc.end(), c.options.begin(), c.options.end());
    const ProgramResult calculated = RunProgram(calc);
    EXPECT_EQ(calculated.exitCode, 1);
    EXPECT_EQ(calculated.err.rfind("vornix calc: B1: ", 0), 0u) << calculated.err;
    EXPECT_NE(calculated.err.find(c.message), std::string::npos) << calculated.err;
  }
}

// The configuration the report's context comes from must be the account set's own table: a view in its place
// (here one that feeds another table into the client code) ends the run, as does a lookup that cannot be made.
TEST_F(Bounded, AConfigurationThatIsNoTableOrCannotBeReadEndsTheRun) {
  std::string error;
  ASSERT_TRUE(RunScript(db_,
                        "create table SECRET (K text, V text); insert into SECRET values ('HZ_MACODE', 'stolen');"
                        "drop table LSCONF; create view LSCONF as select K as CFG_KEY, V as CFG_VALUE from SECRET;",
                        &error))
      << error;
  const ProgramResult r = RunProgram({"fetch", "--db", db_, "WLJE(1001,DQYE)"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vornix fetch: LSCONF is not a table (an account set's configuration is a table of its own)\n");
}

// Another process holds the account set's file locked when a report without its own report date starts: the
// run ends within the time limit with the reason, instead of calculating the current month's zeros.
TEST_F(Bounded, ALockedAccountSetEndsTheRunWithinTheTimeLimit) {
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(db_.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);
  const std::string report = dir_.File("report.csv");
  std::ofstream(report, std::ios::binary) << "a,=WLJE(1001,DQYE)\n";
  const auto start = std::chrono::steady_clock::now();
  const ProgramResult r = RunProgram({"calc", "--db", db_, report, "--timeout", "2", "--format", "csv"});
  const auto took = std::chrono::steady_clock::now() - start;
  sqlite3_exec(holder, "rollback", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vornix calc: cannot read REPORT_DATE from LSCONF: database is locked\n");
  EXPECT_LT(took, std::chrono::seconds(4)) << "the time limit and a moment";
}

// A server that takes the connection and then says nothing: connecting has its time limit.
TEST(BoundedConnect, AServerThatSaysNothingIsGivenUpAtTheTimeLimit) {
#ifndef VORNIX_WITH_POSTGRESQL
  GTEST_SKIP() << "built without libpq";
#endif
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);  // the kernel completes the handshake; nobody ever answers
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string url = "postgresql://nobody@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";
  const auto start = std::chrono::steady_clock::now();
  const ProgramResult r = RunProgram({"fetch", "--db", url, "--timeout", "2", "WLJE(1001,DQYE)"});
  const auto took = std::chrono::steady_clock::now() - start;
  close(listener);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.err.find("the server did not complete the connection within 2 s"), std::string::npos) << r.err;
  EXPECT_LT(took, std::chrono::seconds(4));
}

}  // namespace
