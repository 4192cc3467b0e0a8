// The PostgreSQL account set, through libpq. The statements of the library are sent as they are; texts travel
// as GBK (the connection's client encoding), so the server may keep them in any encoding it converts from.
// An account set opened with limits holds every statement to them on its own, whatever the statement says.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "accountset/address.h"
#include "accountset/database.h"

#ifdef VORNIX_WITH_POSTGRESQL
#include <libpq-fe.h>
#endif

#ifdef VORNIX_WITH_POSTGRESQL
namespace {

using Clock = std::chrono::steady_clock;

// How long a cancelled statement may take to give its answer back, asking again every kCancelRepeat, before
// the connection is given up. The server answers a cancel within milliseconds; this is for a lost one.
// Short, so that a stalled server costs at most the time limit and this (a cancel request that gets no answer
// is waited for on a thread of its own, then left behind).
constexpr auto kCancelGrace = std::chrono::milliseconds(1500);
constexpr auto kCancelRepeat = std::chrono::seconds(1);
// The longest sleep between two looks at the interrupt flag (a signal between the look and the sleep does not
// wake the sleep).
constexpr auto kInterruptSlice = std::chrono::milliseconds(100);
// How often the server looks whether the client is still there while a statement runs (PostgreSQL 14 and
// later): a killed client leaves no backend running its statement.
constexpr int kClientCheckMilliseconds = 1000;
// The SQLSTATE of a statement the server stopped: its statement_timeout, or a cancel.
constexpr char kQueryCanceled[] = "57014";

// "?" placeholders, outside quoted texts, become libpq's "$1", "$2" ...
std::string Numbered(std::string_view sql) {
  std::string out;
  int n = 0;
  char quote = 0;
  for (char c : sql) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '?') {
      out += '$';  // appended apart: GCC 12 warns falsely (-Wrestrict) on a literal put before a string
      out += std::to_string(++n);
      continue;
    }
    out += c;
  }
  return out;
}

// A message without what follows its first line (the explanation of a lost connection, the position of an
// error in the statement): a cell shows one line.
std::string FirstLine(std::string text) {
  text = text.substr(0, text.find('\n'));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string Message(PGconn* conn) { return FirstLine(PQerrorMessage(conn)); }

// The settings a contained session holds, as the session's own and again for each formula's transaction:
// nothing is written, backslashes are plain characters in quoted texts (as the formula check reads them), and
// a statement stops at the time limit. Values are the host's own, never a formula's.
struct Setting {
  const char* name;
  std::string value;
};

std::vector<Setting> ContainedSettings(const AccountSetLimits& limits, int serverVersion) {
  std::vector<Setting> settings = {
      {"default_transaction_read_only", "on"},
      {"standard_conforming_strings", "on"},
      {"statement_timeout", std::to_string(std::max(0LL, static_cast<long long>(limits.timeoutSeconds)) * 1000)},
  };
  if (serverVersion >= 140000) {
    settings.push_back({"client_connection_check_interval", std::to_string(kClientCheckMilliseconds)});
  }
  return settings;
}

// "set NAME = 'VALUE'; ..." (with `local`: for the current transaction only).
std::string SetScript(const std::vector<Setting>& settings, bool local) {
  std::string script;
  for (const Setting& s : settings) {
    script += std::string(local ? "set local " : "set ") + s.name + " = '" + s.value + "';";
  }
  return script;
}

// Every formula statement runs in a read-only transaction of its own that is rolled back: a write that the
// read-only mode lets through (PostgreSQL 15 makes large objects in it), and every setting the statement
// changed with set_config (the read-only default, the time limit), is undone before the host's next statement.
constexpr char kFormulaBegin[] = "begin transaction isolation level repeatable read read only;";
// A session-level advisory lock is something a read-only statement can take and a rollback keeps.
constexpr char kFormulaEnd[] = "rollback; select pg_advisory_unlock_all();";
// In a report's snapshot (one repeatable-read transaction), each statement runs in a savepoint of its own: a
// formula's is rolled back as its transaction would be (settings included), and a failing statement leaves the
// snapshot usable for the next.
constexpr char kStatementBegin[] = "savepoint vornix_statement;";
constexpr char kStatementUndo[] = "rollback to savepoint vornix_statement; release savepoint vornix_statement;";
constexpr char kStatementKeep[] = "release savepoint vornix_statement;";
constexpr char kFormulaUndo[] =
    "rollback to savepoint vornix_statement; release savepoint vornix_statement; select pg_advisory_unlock_all();";

// Why a statement's wait ended before its answer was there.
enum class Stop { kNone, kDeadline, kInterrupt };

// How long an exchange may wait, and whether an interrupt ends the wait.
struct Wait {
  Clock::time_point deadline = Clock::time_point::max();
  bool interruptible = true;
};

class PostgresDatabase final : public Database {
 public:
  PostgresDatabase(PGconn* conn, std::optional<AccountSetLimits> limits, std::vector<Setting> settings,
                   const StopFlag* stop)
      : conn_(conn), limits_(limits), settings_(std::move(settings)), stop_(stop) {}
  ~PostgresDatabase() override { PQfinish(conn_); }
  PostgresDatabase(const PostgresDatabase&) = delete;
  PostgresDatabase& operator=(const PostgresDatabase&) = delete;

  bool Query(std::string_view sql, const std::vector<std::string>& params, QueryResult* result,
             std::string* error) override {
    lastFailure_ = QueryFailure::kNone;
    if (snapshot_) return Ended(InSavepoint(Numbered(sql), params, false, result, error));
    return Ended(Exchange(Numbered(sql), &params, StatementWait(), result, error));
  }

  bool QueryFormula(std::string_view sql, const std::vector<std::string>& params, QueryResult* result,
                    std::string* error) override {
    if (!limits_) return Query(sql, params, result, error);
    lastFailure_ = QueryFailure::kNone;
    if (params.empty()) {
      if (auto broken = BreaksBounds(sql, limits_->bounds)) {
        *error = *broken;
        Note(QueryFailure::kOutOfBounds);
        return Ended(false);
      }
    }
    return Ended(RunFormula(sql, params, result, error));
  }

  // The same transaction and limits as a formula's statement; the reader's role decides what it may read.
  bool QueryLookup(std::string_view sql, const std::vector<std::string>& params, QueryResult* result,
                   std::string* error) override {
    if (!limits_) return Query(sql, params, result, error);
    lastFailure_ = QueryFailure::kNone;
    return Ended(RunFormula(sql, params, result, error));
  }

  // A table or a partitioned table is a table; a view, a materialized view or a foreign table is not.
  Relation RelationOf(std::string_view name, std::string* error) override {
    QueryResult result;
    if (!Query("select relkind from pg_class where oid = to_regclass(?)", {std::string(name)}, &result, error)) {
      return Relation::kUnknown;
    }
    if (result.rows.empty() || !result.rows[0][0]) return Relation::kAbsent;
    const std::string& kind = *result.rows[0][0];
    return kind == "r" || kind == "p" ? Relation::kTable : Relation::kOther;
  }

  // A formula's statement in a read-only transaction of its own, or in its savepoint of the snapshot's.
  bool RunFormula(std::string_view sql, const std::vector<std::string>& params, QueryResult* result,
                  std::string* error) {
    if (!Usable(error)) return false;
    // "?" placeholders only where there are parameters: the library's own statements go as they are.
    const std::string text = params.empty() ? std::string(sql) : Numbered(sql);
    if (snapshot_) return InSavepoint(text, params, true, result, error);
    const Wait wait = StatementWait();
    const std::string begin = kFormulaBegin + SetScript(settings_, true);
    // The statement goes with parameters (none), so the server takes it as one statement: no "commit; ..."
    // after it runs outside the transaction.
    bool ok = Exchange(begin, nullptr, wait, nullptr, error) && Exchange(text, &params, wait, result, error);
    if (ok && PQtransactionStatus(conn_) != PQTRANS_INTRANS) {
      *error = "the statement ended the transaction it ran in";
      ok = false;
      GiveUp();
    }
    EndFormulaTransaction();
    return ok;
  }

  bool BeginSnapshot(std::string* error) override {
    if (snapshot_) return true;
    if (!Usable(error)) return false;
    const std::string begin = kFormulaBegin + SetScript(settings_, true);
    if (!Exchange(begin, nullptr, StatementWait(), nullptr, error)) {
      EndFormulaTransaction();
      return false;
    }
    snapshot_ = true;
    return true;
  }

  void EndSnapshot() override {
    if (!snapshot_) return;
    snapshot_ = false;
    exported_.reset();
    EndFormulaTransaction();
  }

  // The statement sent in single-row mode: each row handed on as it comes, none kept.
  bool ScanFormula(std::string_view sql, const std::function<bool(const Row&)>& each, bool* blob,
                   std::string* error) override {
    *blob = false;  // a bytea comes as its text, compared and summed as one
    sink_ = &each;
    sinkStopped_ = false;
    const bool ok = QueryFormula(sql, {}, nullptr, error);
    sink_ = nullptr;
    if (sinkStopped_) error->clear();
    return ok && !sinkStopped_;
  }

  // A session of the same address and limits whose repeatable-read, read-only transaction imports this one's
  // snapshot (pg_export_snapshot), so that both read the same database.
  std::unique_ptr<Database> OpenPeer(std::string* error) override {
    if (!snapshot_ || !limits_ || address_.empty()) {
      *error = "no snapshot to share";
      return nullptr;
    }
    if (!exported_) {
      // In the snapshot's own transaction, not in a savepoint: a subtransaction exports nothing.
      QueryResult result;
      if (!Exchange("select pg_export_snapshot()", nullptr, StatementWait(), &result, error) ||
          result.rows.size() != 1 || result.rows[0].empty() || !result.rows[0][0]) {
        if (error->empty()) *error = "the server exported no snapshot";
        return nullptr;
      }
      exported_ = *result.rows[0][0];
    }
    auto peer = OpenPostgres(address_, &*limits_, error);
    if (!peer) return nullptr;
    if (!static_cast<PostgresDatabase*>(peer.get())->JoinSnapshot(*exported_, error)) return nullptr;
    return peer;
  }

  void SetAddress(std::string address) { address_ = std::move(address); }

  // text or varchar of the default collation: character(n) compares without its padding, and another
  // collation orders otherwise. Unquoted names are the server's lower-case ones. The plain text columns of the
  // tables a statement may read are asked for once, in one query (the catalog view is slow to ask by column).
  bool IsPlainTextColumn(std::string_view table, std::string_view column) override {
    if (!plainColumns_) {
      plainColumns_.emplace();
      QueryResult result;
      std::string error;
      const bool asked = Query(
          "select table_name, column_name from information_schema.columns where table_schema = current_schema() "
          "and (table_name in ('psmmpz', 'psmmcbpz', 'hzdwzd') or table_name ~ '^(mmye|mmfl)[0-9]+$') "
          "and data_type in ('text', 'character varying') and collation_name is null",
          {}, &result, &error);
      for (const Row& row : asked ? result.rows : std::vector<Row>{}) {
        if (row.size() == 2 && row[0] && row[1]) plainColumns_->insert(*row[0] + "." + *row[1]);
      }
    }
    std::string name = std::string(table) + "." + std::string(column);
    for (char& c : name) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return plainColumns_->count(name) != 0 && OrdersBytes();
  }

  // The session's texts are converted between the server's encoding and the program's (GBK).
  bool ComparesTheBytesItReturns() const override { return false; }

  bool Execute(std::string_view script, std::string* error) override {
    lastFailure_ = QueryFailure::kNone;
    if (!Usable(error)) return Ended(false);
    const std::string text(script);
    PGresult* res = PQexec(conn_, text.c_str());
    const ExecStatusType status = PQresultStatus(res);
    PQclear(res);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      *error = Message(conn_);
      // A script stopped inside its own transaction leaves the connection in a failed one.
      PQclear(PQexec(conn_, "rollback"));
      return Ended(false);
    }
    return Ended(true);
  }

 private:
  [[nodiscard]] Wait StatementWait() const {
    Wait wait;
    if (limits_ && limits_->timeoutSeconds > 0) {
      wait.deadline = Clock::now() + std::chrono::seconds(limits_->timeoutSeconds);
    }
    return wait;
  }

  // The snapshot begun as BeginSnapshot begins one, its snapshot the exported `id` (the server's own name for
  // it, quoted as a literal).
  bool JoinSnapshot(const std::string& id, std::string* error) {
    if (!Usable(error) || snapshot_) return false;
    std::string quoted = "'";
    for (char c : id) {
      if (c == '\'') quoted += '\'';
      quoted += c;
    }
    quoted += "'";
    const std::string begin =
        std::string(kFormulaBegin) + " set transaction snapshot " + quoted + ";" + SetScript(settings_, true);
    if (!Exchange(begin, nullptr, StatementWait(), nullptr, error)) {
      EndFormulaTransaction();
      return false;
    }
    snapshot_ = true;
    return true;
  }

  // Whether the database's default collation orders texts by their bytes: "C" or "POSIX" of the C library's
  // provider (an ICU default is named by another column, where the server has it).
  bool OrdersBytes() {
    if (!ordersBytes_) {
      QueryResult result;
      std::string error;
      ordersBytes_ =
          Query("select datcollate, to_jsonb(d) ->> 'datlocprovider' from pg_database d where datname = "
                "current_database()",
                {}, &result, &error) &&
          result.rows.size() == 1 && result.rows[0].size() == 2 && result.rows[0][0] &&
          (*result.rows[0][0] == "C" || *result.rows[0][0] == "POSIX") &&
          (!result.rows[0][1] || *result.rows[0][1] == "c");
    }
    return *ordersBytes_;
  }

  bool Usable(std::string* error) const {
    if (!givenUp_) return true;
    *error = "the connection to the account set was closed after a statement that could not be stopped cleanly";
    return false;
  }

  // A session whose state is not known any more (a statement still running, a transaction that did not end)
  // runs nothing again.
  void GiveUp() {
    givenUp_ = true;
    if (!lost_) lost_ = "the connection to the account set's server was given up: a statement could not be stopped";
    PQfinish(conn_);
    conn_ = nullptr;
  }

  // A connection the server closed or lost answers nothing again: said once, with the cause.
  void NoteIfLost(const std::string& message) {
    if (!lost_ && conn_ != nullptr && PQstatus(conn_) == CONNECTION_BAD) {
      lost_ = "the connection to the account set's server was lost: " + message;
    }
  }

  // One statement of the snapshot in its savepoint: rolled back always for a formula's (`undo`), else kept when
  // it succeeded. A statement that leaves the transaction in any other state ends the session.
  bool InSavepoint(const std::string& sql, const std::vector<std::string>& params, bool undo, QueryResult* result,
                   std::string* error) {
    const Wait wait = StatementWait();
    if (!Exchange(kStatementBegin, nullptr, wait, nullptr, error)) {
      LoseSnapshot();
      return false;
    }
    bool ok = Exchange(sql, &params, wait, result, error);
    if (ok && PQtransactionStatus(conn_) != PQTRANS_INTRANS) {
      *error = "the statement ended the transaction it ran in";
      GiveUp();
      return false;
    }
    if (givenUp_) return false;
    std::string ignored;
    const char* end = undo ? kFormulaUndo : ok ? kStatementKeep : kStatementUndo;
    // The advisory locks' release may fail where the role may not call it; the savepoint is what counts.
    (void)Exchange(end, nullptr, Settling(), nullptr, &ignored);
    if (!givenUp_ && PQtransactionStatus(conn_) != PQTRANS_INTRANS) LoseSnapshot();
    return ok;
  }

  // The snapshot's transaction did not survive a statement: the session goes back to one transaction a
  // statement.
  void LoseSnapshot() {
    snapshot_ = false;
    EndFormulaTransaction();
  }

  // Rolls the formula's transaction back, even after an interrupt, and gives the session up when that fails.
  void EndFormulaTransaction() {
    if (givenUp_) return;
    const PGTransactionStatusType status = PQtransactionStatus(conn_);
    if (status == PQTRANS_IDLE || status == PQTRANS_UNKNOWN) return;  // nothing began, or the connection is gone
    // The advisory locks' release may fail where the role may not call it; the rollback is what counts.
    std::string ignored;
    (void)Exchange(kFormulaEnd, nullptr, Settling(), nullptr, &ignored);
    if (!givenUp_ && PQtransactionStatus(conn_) != PQTRANS_IDLE) GiveUp();
  }

  // Sends `sql` (with `params`: as one statement; without: a script of statements) and waits for its answer,
  // the deadline or an interrupt. A statement stopped by either is cancelled on the server and its answer
  // drained before this returns, so that no backend keeps running it. The first failure, else the last set of
  // rows, is the exchange's answer.
  bool Exchange(const std::string& sql, const std::vector<std::string>* params, const Wait& wait,
                QueryResult* result, std::string* error) {
    if (!Usable(error)) return false;
    if (wait.interruptible && StopSet()) {
      *error = kInterruptedMessage;
      Note(QueryFailure::kInterrupted);
      return false;
    }
    int sent;
    if (params != nullptr) {
      std::vector<const char*> values;
      for (const std::string& p : *params) values.push_back(p.c_str());
      sent = PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                               values.empty() ? nullptr : values.data(), nullptr, nullptr, 0);
    } else {
      sent = PQsendQuery(conn_, sql.c_str());
    }
    if (sent == 0) {
      *error = Message(conn_);
      NoteIfLost(*error);
      return false;
    }
    // A scan's statement (the one sent with parameters, not its transaction's) comes a row at a time.
    const bool streaming = sink_ != nullptr && params != nullptr && PQsetSingleRowMode(conn_) == 1;
    // Each result is waited for under the same terms; once the statement is stopped, what remains of its answer
    // comes after the cancel.
    Stop stop = Stop::kNone;
    std::optional<std::string> failure;  // only the first one is told
    QueryResult out;                     // the last set of rows
    for (;;) {
      const Stop now = Await(stop == Stop::kNone ? wait : Settling());
      if (now != Stop::kNone) {
        if (stop == Stop::kNone) stop = now;
        if (!Cancel()) {
          *error = StopMessage(stop);
          Note(StopFailure(stop));
          GiveUp();
          return false;
        }
      }
      PGresult* res = PQgetResult(conn_);
      if (res == nullptr) break;
      const ExecStatusType status = PQresultStatus(res);
      if (!failure && streaming && status == PGRES_SINGLE_TUPLE) {
        // Once the sink has had enough, the rest of the rows are read and dropped.
        if (!sinkStopped_ && !(*sink_)(Rows(res).rows.front())) sinkStopped_ = true;
      } else if (!failure && status == PGRES_TUPLES_OK) {
        out = Rows(res);
      } else if (!failure && status != PGRES_COMMAND_OK) {
        const char* state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
        const char* text = PQresultErrorMessage(res);
        const bool cancelled = state != nullptr && std::strcmp(state, kQueryCanceled) == 0;
        if (cancelled) Note(QueryFailure::kTimeout);
        failure = cancelled ? std::string(kTimeoutMessage)
                            : FirstLine(text != nullptr && *text != '\0' ? text : PQerrorMessage(conn_));
      }
      PQclear(res);
    }
    // A statement this side stopped fails for the reason it was stopped, even when its answer was just there.
    if (stop != Stop::kNone) {
      failure = StopMessage(stop);
      Note(StopFailure(stop));
    }
    if (failure) {
      *error = *failure;
      NoteIfLost(*failure);
      return false;
    }
    if (result != nullptr) *result = std::move(out);
    return true;
  }

  static const char* StopMessage(Stop stop) {
    return stop == Stop::kInterrupt ? kInterruptedMessage : kTimeoutMessage;
  }
  static QueryFailure StopFailure(Stop stop) { return stop == Stop::kInterrupt ? QueryFailure::kInterrupted : QueryFailure::kTimeout; }

  // The first reason a statement of the call failed for; a later one (its rollback's, say) does not replace it.
  void Note(QueryFailure why) {
    if (lastFailure_ == QueryFailure::kNone) lastFailure_ = why;
  }
  // The outcome of a call: a failure with no reason noted is the database's refusal.
  bool Ended(bool ok) {
    if (ok) {
      lastFailure_ = QueryFailure::kNone;
    } else {
      Note(QueryFailure::kRefused);
    }
    return ok;
  }
  [[nodiscard]] bool StopSet() const { return stop_ != nullptr && stop_->load(); }

  // The wait for the rest of a stopped statement's answer: the server's, not the user's.
  static Wait Settling() {
    Wait wait;
    wait.deadline = Clock::now() + kCancelGrace;
    wait.interruptible = false;
    return wait;
  }

  // Waits until the next result is there (or the connection fails), the deadline passes or an interrupt comes.
  Stop Await(const Wait& wait) {
    for (;;) {
      const int flushed = PQflush(conn_);  // 0: all sent, 1: more to send, -1: failed
      if (flushed < 0) return Stop::kNone;
      if (flushed == 0 && PQisBusy(conn_) == 0) return Stop::kNone;
      if (wait.interruptible && StopSet()) return Stop::kInterrupt;
      const auto now = Clock::now();
      if (now >= wait.deadline) return Stop::kDeadline;
      pollfd fd{PQsocket(conn_), static_cast<short>(POLLIN | (flushed == 1 ? POLLOUT : 0)), 0};
      if (fd.fd < 0) return Stop::kNone;
      const auto slice = std::min<Clock::duration>(wait.deadline - now, kInterruptSlice);
      const int ready = poll(&fd, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
      if (ready < 0 && errno != EINTR) return Stop::kNone;  // the results then say what failed
      if (ready > 0 && (fd.revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) != 0 && PQconsumeInput(conn_) == 0) {
        return Stop::kNone;
      }
    }
  }

  // Asks the server to stop the running statement, again every kCancelRepeat, until the next result is there;
  // false when it never came.
  bool Cancel() {
    const auto giveUpAt = Clock::now() + kCancelGrace;
    while (Clock::now() < giveUpAt) {
      SendCancel(giveUpAt);
      Wait wait;
      wait.deadline = std::min(giveUpAt, Clock::now() + kCancelRepeat);
      wait.interruptible = false;
      if (Await(wait) == Stop::kNone) return true;
    }
    return false;
  }

  // Sends a cancel request and waits for it until `until` at most. The request opens a connection of its own,
  // which a stalled server may never answer: such a request is left to end on its own thread (it holds nothing
  // of this session's).
  void SendCancel(Clock::time_point until) {
    PGcancel* cancel = PQgetCancel(conn_);
    if (cancel == nullptr) return;
    auto sent = std::make_shared<std::promise<void>>();
    std::future<void> done = sent->get_future();
    std::thread([cancel, sent] {
      char reason[256];
      PQcancel(cancel, reason, sizeof reason);
      PQfreeCancel(cancel);
      sent->set_value();
    }).detach();
    done.wait_until(until);
  }

  static QueryResult Rows(const PGresult* res) {
    QueryResult out;
    const int columns = PQnfields(res), rows = PQntuples(res);
    for (int c = 0; c < columns; ++c) out.columns.emplace_back(PQfname(res, c));
    for (int r = 0; r < rows; ++r) {
      Row row;
      for (int c = 0; c < columns; ++c) {
        if (PQgetisnull(res, r, c)) {
          row.emplace_back(std::nullopt);
        } else {
          row.emplace_back(std::string(PQgetvalue(res, r, c), static_cast<std::size_t>(PQgetlength(res, r, c))));
        }
      }
      out.rows.push_back(std::move(row));
    }
    return out;
  }

  PGconn* conn_;
  std::optional<AccountSetLimits> limits_;  // none: the session may write, and waits as long as it takes
  std::vector<Setting> settings_;           // what every formula's transaction asserts again
  const StopFlag* stop_;                    // may be null
  bool givenUp_ = false;
  std::optional<bool> ordersBytes_;  // OrdersBytes, asked once
  std::optional<std::set<std::string>> plainColumns_;  // "table.column" in lower case, asked once
  bool snapshot_ = false;  // a report's repeatable-read transaction is open
  std::optional<std::string> exported_;  // the snapshot's name, once a peer asked for it
  std::string address_;                  // for OpenPeer
  const std::function<bool(const Row&)>* sink_ = nullptr;  // ScanFormula's, while it runs
  bool sinkStopped_ = false;
};

void IgnoreNotice(void*, const char*) {}

// How long connecting may take at most (less when the statements' own time limit is shorter), and the
// keepalives that find a dead peer when nothing else would (--timeout 0): a peer that stops answering is given
// up after about half a minute. The address's own settings win over these.
constexpr auto kConnectLimit = std::chrono::seconds(30);
constexpr const char* kKeepalives[][2] = {
    {"keepalives", "1"},           {"keepalives_idle", "10"},      {"keepalives_interval", "5"},
    {"keepalives_count", "3"},     {"tcp_user_timeout", "30000"},
};

// Connects without blocking: until `deadline`, and until `stop` (may be null) is set. Null with *error set.
PGconn* Connect(const std::string& address, Clock::duration limit, const StopFlag* stop, std::string* error) {
  const auto deadline = Clock::now() + limit;
  std::vector<const char*> keys, values;
  for (const auto& setting : kKeepalives) {
    keys.push_back(setting[0]);
    values.push_back(setting[1]);
  }
  keys.push_back("dbname");  // expanded: the address, URI or key/value, after the settings above
  values.push_back(address.c_str());
  keys.push_back(nullptr);
  values.push_back(nullptr);
  PGconn* conn = PQconnectStartParams(keys.data(), values.data(), 1);
  if (conn == nullptr) {
    *error = "out of memory";
    return nullptr;
  }
  PostgresPollingStatusType state = PQstatus(conn) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
  while (state != PGRES_POLLING_OK) {
    std::optional<std::string> failed;
    const auto now = Clock::now();
    if (state == PGRES_POLLING_FAILED) {
      failed = RedactConnectionError(address, Message(conn));
    } else if (stop != nullptr && stop->load()) {
      failed = "interrupted while connecting";
    } else if (now >= deadline) {
      failed = "the server did not complete the connection within " +
               std::to_string(std::chrono::ceil<std::chrono::seconds>(limit).count()) + " s";
    }
    if (failed) {
      *error = *failed;
      PQfinish(conn);
      return nullptr;
    }
    pollfd fd{PQsocket(conn), static_cast<short>(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
    const auto slice = std::min<Clock::duration>(deadline - now, kInterruptSlice);
    const int ready = poll(&fd, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
    if (ready > 0 || (ready < 0 && errno != EINTR)) state = PQconnectPoll(conn);
  }
  return conn;
}

}  // namespace

std::unique_ptr<Database> OpenPostgres(const std::string& address, const AccountSetLimits* limits,
                                       std::string* error, const StopFlag* stop) {
  const auto limit = limits != nullptr && limits->timeoutSeconds > 0
                         ? std::min<Clock::duration>(std::chrono::seconds(limits->timeoutSeconds), kConnectLimit)
                         : Clock::duration(kConnectLimit);
  PGconn* conn = Connect(address, limit, limits != nullptr ? limits->stop : stop, error);
  if (conn == nullptr) return nullptr;
  // Notices ("table does not exist, skipping") are not the program's output.
  PQsetNoticeProcessor(conn, IgnoreNotice, nullptr);
  std::vector<Setting> settings;
  if (limits != nullptr) {
    // Before anything else runs on the session, the host's own statements included.
    settings = ContainedSettings(*limits, PQserverVersion(conn));
    PGresult* res = PQexec(conn, SetScript(settings, false).c_str());
    const bool held = PQresultStatus(res) == PGRES_COMMAND_OK;
    PQclear(res);
    if (!held) {
      *error = "cannot hold the session to its limits: " + Message(conn);
      PQfinish(conn);
      return nullptr;
    }
  }
  if (PQsetClientEncoding(conn, "GBK") != 0) {
    *error = "the server cannot talk GBK: " + Message(conn);
    PQfinish(conn);
    return nullptr;
  }
  if (PQsetnonblocking(conn, 1) != 0) {
    *error = Message(conn);
    PQfinish(conn);
    return nullptr;
  }
  auto opened = std::make_unique<PostgresDatabase>(conn, limits != nullptr ? std::optional(*limits) : std::nullopt,
                                                   std::move(settings), limits != nullptr ? limits->stop : stop);
  opened->SetAddress(address);
  return opened;
}
#else
std::unique_ptr<Database> OpenPostgres(const std::string&, const AccountSetLimits*, std::string* error,
                                       const StopFlag*) {
  *error = "this vornix was built without PostgreSQL (libpq-dev)";
  return nullptr;
}
#endif

std::unique_ptr<Database> OpenAccountSet(const std::string& address, const AccountSetLimits& limits,
                                         std::string* error) {
  if (IsPostgresAddress(address)) return OpenPostgres(address, &limits, error);
  return OpenSqliteAccountSet(address, limits, error);
}
