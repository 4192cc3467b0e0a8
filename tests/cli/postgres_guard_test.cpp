// A PostgreSQL account set holds a formula's statement on its own: through a test build of the library whose
// expression check lets everything pass, statements that escape through PostgreSQL's $$ quotes reach the
// server, and each containment stops them alone: the read-only session keeps no write and no lifted setting,
// the reader's role reads only the account set's tables, the time limit (the server's and the program's own) and
// Ctrl-C stop a statement on the server too, and a killed program leaves none running there. The server is the
// one scripts/pg-test.sh starts: $VORNIX_PG_URL is the reader's address, $VORNIX_PG_OWNER_URL the owner's, for
// the fixtures and for a look at the server's backends.
#include <gtest/gtest.h>

#ifdef VORNIX_WITH_POSTGRESQL
#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/run_program.h"

namespace {

constexpr char kUnchecked[] = VORNIX_UNCHECKED_LIBRARY;
constexpr char kStatementFailed[] = "vornix fetch: the statement failed on the account-set database: ";
constexpr char kTimeLimit[] = "the statement ran past the time limit and was stopped";
// The demo account set's March 2004 balance of material 1001, client 000.
constexpr char kBalance[] = "2388792.66";

// A condition that PostgreSQL reads as the constant $$'($$ followed by `code`, while the formula's own scanner
// sees a constant from the quote to the next one; the comment hides the client and group restrictions after
// it. `code` holds no quote (that would end the formula's constant); its own constants are $$...$$, and in a
// report cell its commas stand inside brackets.
std::string Condition(const std::string& code) { return "WLBH=$$'($$" + code + " --')"; }
std::string Escape(const std::string& code) { return "WLJE(1001,DQYE," + Condition(code) + ")"; }
std::string StoredEscape(const std::string& code) { return "WLJE_(0,0,0,1001,DQYE," + Condition(code) + ")"; }

// A statement that sleeps a minute on every row, marked so that the test finds its backend.
std::string SlowEscape(const std::string& marker) {
  return Escape(" OR $$" + marker + "$$ IS NULL OR pg_sleep(60) IS NULL)");
}

using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;

Connection Connect(const std::string& url) {
  Connection conn(PQconnectdb(url.c_str()), &PQfinish);
  PQsetNoticeProcessor(conn.get(), [](void*, const char*) {}, nullptr);
  return conn;
}

// One statement's outcome on a connection of the test's own: its first value, or its SQLSTATE.
struct Answer {
  bool ok = false;
  std::string value;
  std::string state;
  std::string message;
};

Answer Ask(PGconn* conn, const std::string& sql) {
  PGresult* res = PQexec(conn, sql.c_str());
  Answer a;
  const ExecStatusType status = PQresultStatus(res);
  a.ok = status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
  if (status == PGRES_TUPLES_OK && PQntuples(res) > 0 && PQnfields(res) > 0) a.value = PQgetvalue(res, 0, 0);
  if (const char* state = PQresultErrorField(res, PG_DIAG_SQLSTATE)) a.state = state;
  a.message = PQresultErrorMessage(res);
  PQclear(res);
  return a;
}

// True once `condition` holds, looking again for at most `limit`.
bool Eventually(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// A run of the program that the test does not wait for at once; both outputs go to files.
class Started {
 public:
  explicit Started(const std::vector<std::string>& args) : pid_(SpawnProgram(args, "/dev/null", out_, err_)) {}
  ~Started() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] std::string err() const { return ReadFile(err_); }

  // True once the program ended (or never started).
  bool Ended() {
    if (pid_ <= 0) return true;
    if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    return ended_;
  }

  // Waits for the end of the program, at most `limit`, so that a program that hangs fails the test instead of
  // stopping it: false when it did not end (it is killed at the end of the test).
  bool Wait(std::chrono::seconds limit, ProgramResult* result) {
    if (pid_ <= 0 || !Eventually([&] { return Ended(); }, limit)) return false;
    result->exitCode = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    result->out = ReadFile(out_);
    result->err = ReadFile(err_);
    return true;
  }

 private:
  TempDir dir_;
  std::string out_ = dir_.File("stdout"), err_ = dir_.File("stderr");
  pid_t pid_ = 0;
  bool ended_ = false;
  int status_ = 0;
};

// A TCP relay to the server that, once the program has sent a statement holding `marker`, keeps the server's
// answer back as a lost network would, until the next connection comes (the program's cancel request).
class StallingRelay {
 public:
  StallingRelay(int serverPort, std::string marker) : serverPort_(serverPort), marker_(std::move(marker)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~StallingRelay() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (Pair& p : pairs_) {
      close(p.client);
      close(p.server);
    }
    close(listener_);
  }
  StallingRelay(const StallingRelay&) = delete;
  StallingRelay& operator=(const StallingRelay&) = delete;

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] bool held() const { return held_; }

 private:
  struct Pair {
    int client, server;
    bool stalls;       // the first connection: the program's session
    std::string sent;  // what the program sent on it, until the marker
    std::string kept;  // the server's answer held back
    bool open = true;
  };

  static sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }

  static bool WriteAll(int fd, const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
    }
    return true;
  }

  void Accept() {
    const int client = accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = Loopback(serverPort_);
    if (connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      close(client);
      close(server);
      return;
    }
    if (holding_) {
      // The program asks for a cancel: the network is back.
      holding_ = false;
      for (Pair& p : pairs_) {
        if (p.stalls && !WriteAll(p.client, p.kept)) p.open = false;
      }
    }
    pairs_.push_back({client, server, pairs_.empty(), "", ""});
  }

  void Pass(Pair& p, bool fromClient) {
    char buffer[65536];
    const ssize_t n = read(fromClient ? p.client : p.server, buffer, sizeof buffer);
    if (n <= 0) {
      p.open = false;
      return;
    }
    const std::string bytes(buffer, static_cast<std::size_t>(n));
    if (fromClient) {
      if (p.stalls && !held_) {
        p.sent += bytes;
        if (p.sent.find(marker_) != std::string::npos) holding_ = held_ = true;
      }
      if (!WriteAll(p.server, bytes)) p.open = false;
    } else if (p.stalls && holding_) {
      p.kept += bytes;
    } else if (!WriteAll(p.client, bytes)) {
      p.open = false;
    }
  }

  void Run() {
    while (!stop_) {
      std::vector<pollfd> fds = {{listener_, POLLIN, 0}};
      for (const Pair& p : pairs_) {
        fds.push_back({p.client, POLLIN, 0});
        fds.push_back({p.server, POLLIN, 0});
      }
      if (poll(fds.data(), fds.size(), 50) <= 0) continue;
      const std::size_t count = pairs_.size();
      for (std::size_t i = 0; i < count; ++i) {
        if (fds[1 + 2 * i].revents != 0) Pass(pairs_[i], true);
        if (pairs_[i].open && fds[2 + 2 * i].revents != 0) Pass(pairs_[i], false);
      }
      if (fds[0].revents != 0) Accept();
      for (Pair& p : pairs_) {
        if (p.open) continue;
        close(p.client);
        close(p.server);
        p.client = p.server = -1;
      }
      std::erase_if(pairs_, [](const Pair& p) { return p.client < 0; });
    }
  }

  int serverPort_;
  std::string marker_;
  int listener_ = -1;
  int port_ = 0;
  std::vector<Pair> pairs_;  // the relay's thread alone touches them
  bool holding_ = false;
  std::atomic<bool> held_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class PostgresGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* reader = std::getenv("VORNIX_PG_URL");
    const char* owner = std::getenv("VORNIX_PG_OWNER_URL");
    if (reader == nullptr || *reader == '\0' || owner == nullptr || *owner == '\0') {
      GTEST_SKIP() << "no PostgreSQL server with an owner and a reader (scripts/pg-test.sh starts one)";
    }
    reader_ = reader;
    owner_ = owner;
    admin_ = Connect(owner_);
    ASSERT_EQ(PQstatus(admin_.get()), CONNECTION_OK) << PQerrorMessage(admin_.get());
    if (Ask(admin_.get(), "select to_regclass('mmye200403') is not null").value != "t") {
      const ProgramResult demo = RunProgram({"demo", "--db", owner_});
      ASSERT_EQ(demo.exitCode, 0) << demo.err;
    }
    // The owner's own beside the account set: a table and a sequence that no formula may reach.
    const Answer fixtures = Ask(admin_.get(),
                                "drop table if exists vornix_guard_secret;"
                                "drop sequence if exists vornix_guard_sequence;"
                                "create table vornix_guard_secret (salary numeric);"
                                "insert into vornix_guard_secret values (12345);"
                                "create sequence vornix_guard_sequence;");
    ASSERT_TRUE(fixtures.ok) << fixtures.message;
  }
  void TearDown() override {
    if (admin_) {
      Ask(admin_.get(), "drop table if exists vornix_guard_secret; drop sequence if exists vornix_guard_sequence");
    }
  }

  // Backends other than the test's own that run a statement holding `marker`.
  int RunningWith(const std::string& marker) {
    return std::atoi(Ask(admin_.get(), "select count(*) from pg_stat_activity where pid <> pg_backend_pid() and "
                                       "state = 'active' and position('" + marker + "' in query) > 0")
                         .value.c_str());
  }

  std::string reader_, owner_;
  Connection admin_{nullptr, &PQfinish};  // the owner's, for fixtures and the server's backends
};

TEST_F(PostgresGuard, TheReadOnlySessionAloneKeepsNoWriteOfTheOwner) {
  struct Case {
    const char* what;
    std::string code;
    const char* probe;  // what the write would change, asked before and after
    int exitCode;
  };
  const Case cases[] = {
      // The server lets a read-only transaction make a large object: its rollback undoes it.
      {"a large object", " OR lo_from_bytea(0, $$stolen$$) > 0)", "select count(*) from pg_largeobject_metadata", 0},
      {"a sequence", " OR nextval($$vornix_guard_sequence$$) > 0)",
       "select last_value::text || is_called::text from vornix_guard_sequence", 3},
      // The statement goes to the server as one: no commit ends its transaction, no statement follows.
      {"a write after a commit", "); COMMIT; SELECT lo_from_bytea(0, $$stolen$$)",
       "select count(*) from pg_largeobject_metadata", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer before = Ask(admin_.get(), c.probe);
    ASSERT_TRUE(before.ok) << before.message;
    // The owner may write anything: only the session holds the write.
    const ProgramResult r = RunProgram({"fetch", "--library", kUnchecked, "--db", owner_, Escape(c.code)});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(Ask(admin_.get(), c.probe).value, before.value) << r.out << r.err;
  }
}

TEST_F(PostgresGuard, AFormulaCannotLiftTheLimitsOfTheStatementsAfterIt) {
  TempDir dir;
  const std::string report = dir.File("report.csv");
  const auto lifted = [](const char* setting, const char* value) {
    return "=" + Escape(" OR current_setting($$" + std::string(setting) + "$$) = $$" + value + "$$)");
  };
  std::ofstream(report, std::ios::binary)
      << "lift,=" << Escape(" OR set_config($$default_transaction_read_only$$, $$off$$, false) || "
                            "set_config($$statement_timeout$$, $$0$$, false) || "
                            "set_config($$standard_conforming_strings$$, $$off$$, false) <> $$$$)")
      << "\nread-only," << lifted("default_transaction_read_only", "off")
      << "\nread-only now," << lifted("transaction_read_only", "off")
      << "\ntime limit," << lifted("statement_timeout", "0")
      << "\nquotes," << lifted("standard_conforming_strings", "off") << "\n";
  // As the owner, so that the role does not hold what the session must; each cell whole to the unchecked
  // library, as no spreadsheet formula spells these.
  setenv("VORNIX_CALC_WHOLE_CELLS", "1", 1);
  const ProgramResult r = RunProgram({"calc", "--library", kUnchecked, "--db", owner_, "--timeout", "30", report}, "",
                                     VORNIX_CLI_TESTHOOKS_PATH);
  unsetenv("VORNIX_CALC_WHOLE_CELLS");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The first statement did change the settings (it read every client's rows), for itself alone.
  EXPECT_EQ(r.out.rfind("lift,", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("lift,0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nread-only,0\nread-only now,0\ntime limit,0\nquotes,0\n"), std::string::npos) << r.out;
}

TEST_F(PostgresGuard, TheReadersRoleAloneReadsOnlyTheAccountSetTables) {
  struct Case {
    const char* what;
    std::string code;
  };
  const Case cases[] = {
      {"another table", ") UNION SELECT sum(salary) FROM vornix_guard_secret"},
      {"the roles' passwords", ") UNION SELECT count(rolpassword) FROM pg_authid"},
      {"a server file", " OR pg_read_file($$/etc/hostname$$) IS NOT NULL)"},
      {"a large object", " OR lo_from_bytea(0, $$stolen$$) > 0)"},
  };
  // A session of the reader that is neither read-only nor timed: the role's grants alone.
  Connection conn = Connect(reader_);
  ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());
  ASSERT_EQ(Ask(conn.get(), "show default_transaction_read_only").value, "off");
  const auto statement = [](const std::string& formula) {
    const ProgramResult sql = RunProgram({"sql", "--library", kUnchecked, "--report-date", "200403", formula});
    return sql.out.substr(0, sql.out.find('\n'));
  };
  // The account set itself it reads: the sum over the statement's rows is the formula's value.
  const Answer plain = Ask(conn.get(), "select sum(v) from (" + statement("WLJE_(0,0,0,1001,DQYE,0)") + "\n) s (v)");
  EXPECT_EQ(plain.value, kBalance) << plain.message;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer a = Ask(conn.get(), statement(StoredEscape(c.code)));
    EXPECT_EQ(a.state, "42501") << a.message;  // insufficient_privilege
  }
  // Nor anything of its own to write to.
  for (const char* sql : {"create table vornix_guard_mine (x int)", "create temporary table vornix_guard_mine (x int)",
                          "insert into mmye200403 (matnr) values ('x')"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(Ask(conn.get(), sql).state, "42501");
  }
  // And through the program, the escape to another table ends with the server's refusal.
  const ProgramResult r =
      RunProgram({"fetch", "--library", kUnchecked, "--db", reader_, Escape(cases[0].code)});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
            std::string(kStatementFailed) + "ERROR:  permission denied for table vornix_guard_secret\n")
      << r.err;
}

TEST_F(PostgresGuard, TheTimeLimitStopsASlowStatementOnTheServer) {
  const ProgramResult r =
      RunProgram({"fetch", "--library", kUnchecked, "--db", reader_, "--timeout", "1", SlowEscape("guard-limit")});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), kStatementFailed + std::string(kTimeLimit) + "\n") << r.err;
  EXPECT_EQ(RunningWith("guard-limit"), 0);
}

TEST_F(PostgresGuard, TheClientsOwnDeadlineStopsAStatementWhoseAnswerDoesNotCome) {
  // The server answers at once, so its own time limit never fires; the relay keeps the answer back.
  std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(PQconninfoParse(reader_.c_str(), nullptr),
                                                                        &PQconninfoFree);
  ASSERT_NE(options, nullptr);
  std::string user, port, database;
  for (const PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o) {
    const std::string value = o->val != nullptr ? o->val : "";
    if (std::string(o->keyword) == "user") user = value;
    if (std::string(o->keyword) == "port") port = value;
    if (std::string(o->keyword) == "dbname") database = value;
  }
  ASSERT_FALSE(port.empty());
  StallingRelay relay(std::atoi(port.c_str()), "SALK3");
  ASSERT_NE(relay.port(), 0);
  const std::string address =
      "postgresql://" + user + "@127.0.0.1:" + std::to_string(relay.port()) + "/" + database;

  Started fetch({"fetch", "--db", address, "--timeout", "1", "WLJE(1001,DQYE)"});
  ProgramResult r;
  ASSERT_TRUE(fetch.Wait(std::chrono::seconds(30), &r)) << "the program waited on for the answer";
  EXPECT_TRUE(relay.held());
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), kStatementFailed + std::string(kTimeLimit) + "\n") << r.err;
}

TEST_F(PostgresGuard, CtrlCStopsAStatementOnTheServer) {
  // No time limit at all: only the interrupt ends the statement.
  Started fetch({"fetch", "--library", kUnchecked, "--db", reader_, "--timeout", "0", SlowEscape("guard-interrupt")});
  ASSERT_TRUE(Eventually([&] { return RunningWith("guard-interrupt") > 0 || fetch.Ended(); },
                         std::chrono::seconds(30)));
  ASSERT_FALSE(fetch.Ended()) << "the program ended before its statement ran: " << fetch.err();
  kill(fetch.pid(), SIGINT);
  ProgramResult r;
  ASSERT_TRUE(fetch.Wait(std::chrono::seconds(5), &r)) << "the program did not end at Ctrl-C";
  EXPECT_EQ(r.exitCode, 130);
  EXPECT_EQ(r.err, "vornix fetch: interrupted\n");
  // The program waits for the server's answer to its cancel, so the statement is over when it ends.
  EXPECT_EQ(RunningWith("guard-interrupt"), 0);
}

TEST_F(PostgresGuard, CtrlCStopsACalcsStatementInItsSnapshotAndLeavesTheOutputAsItWas) {
  TempDir dir;
  const std::string report = dir.File("report.csv"), out = dir.File("out.csv");
  std::ofstream(report, std::ios::binary) << "a,=WLJE(1001,DQYE)\nb,=" << SlowEscape("guard-calc") << "\n";
  std::ofstream(out, std::ios::binary) << "the last report\n";
  Started calc({"calc", "--library", kUnchecked, "--db", reader_, "--timeout", "0", report, "--out", out});
  ASSERT_TRUE(Eventually([&] { return RunningWith("guard-calc") > 0 || calc.Ended(); }, std::chrono::seconds(30)));
  ASSERT_FALSE(calc.Ended()) << "the program ended before its statement ran: " << calc.err();
  kill(calc.pid(), SIGINT);
  ProgramResult r;
  ASSERT_TRUE(calc.Wait(std::chrono::seconds(5), &r)) << "the program did not end at Ctrl-C";
  EXPECT_EQ(r.exitCode, 130);
  EXPECT_EQ(r.err, "vornix calc: interrupted\n");
  EXPECT_EQ(RunningWith("guard-calc"), 0);
  EXPECT_EQ(ReadFile(out), "the last report\n");
}

TEST_F(PostgresGuard, AKilledProgramLeavesNoStatementRunning) {
  // Neither a time limit nor a cancel: the server notices on its own that the program is gone.
  Started fetch({"fetch", "--library", kUnchecked, "--db", reader_, "--timeout", "0", SlowEscape("guard-killed")});
  ASSERT_TRUE(Eventually([&] { return RunningWith("guard-killed") > 0 || fetch.Ended(); }, std::chrono::seconds(30)));
  ASSERT_FALSE(fetch.Ended()) << "the program ended before its statement ran: " << fetch.err();
  kill(fetch.pid(), SIGKILL);
  ProgramResult r;
  ASSERT_TRUE(fetch.Wait(std::chrono::seconds(5), &r));
  EXPECT_TRUE(Eventually([&] { return RunningWith("guard-killed") == 0; }, std::chrono::seconds(10)));
}

TEST_F(PostgresGuard, ACellPastTheTimeLimitFailsAloneAndTheOthersKeepTheirValues) {
  TempDir dir;
  const std::string report = dir.File("report.csv");
  std::ofstream(report, std::ios::binary) << "balance,=WLJE(1001,DQYE)\nslow,=" << SlowEscape("guard-cell")
                                          << "\nagain,=WLJE(1001,DQYE)\n";
  // Every cell runs its own statement, so the last one runs on the session after the stopped one.
  const ProgramResult r =
      RunProgram({"calc", "--library", kUnchecked, "--db", reader_, "--timeout", "1", "--no-reuse", report});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "balance," + std::string(kBalance) + "\nslow,\"#ERROR: " + kTimeLimit + "\"\nagain," + kBalance + "\n");
  EXPECT_EQ(r.err, "vornix calc: B2: " + std::string(kTimeLimit) + "\n");
  EXPECT_EQ(RunningWith("guard-cell"), 0);
}

}  // namespace
#endif
