// The SQLite account set, through SQLite's C API. An account set opened for the library's statements holds a
// formula's statement by several layers (cli/sqlite_guards.h): the library's check may have a hole, and each
// layer stops its share of what comes through it without the others.
#include "accountset/database.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "accountset/sqlite_guards.h"

namespace {

// What a formula's statement may reach: the tables the library's statements name, any column of them. The
// period tables carry their year and month ("MMYE200403").
constexpr std::string_view kPeriodTablePrefixes[] = {"MMYE", "MMFL"};
constexpr std::string_view kMaterialTables[] = {"PSMMPZ", "PSMMCBPZ", "HZDWZD"};
// The configuration is the host's: a formula meets it only in the no-rows statement
// "select distinct 8 from LSCONF where 2<1", which reads none of its columns.
// sum of every statement, substr of the document month, round of item expressions, like of the unit join and
// of conditions (SQLite names a function in lower case).
constexpr std::string_view kFunctions[] = {"sum", "substr", "round", "like"};

// The progress handler runs every this many virtual-machine steps: often enough to stop within a moment, rarely
// enough that reading the clock costs nothing.
constexpr int kProgressSteps = 1000;
// Prepared statements kept for their next use: the planner's shapes, each run with many literals; past this
// many the cache starts again. A longer statement (a report's fused query, run once) is not kept.
constexpr std::size_t kPreparedCacheSize = 256;
constexpr std::size_t kPreparedMaxLength = 4096;
// SQLite's own length limits on a guarded connection. The program's own statements are longer than a
// formula's: a fused query joins up to a few hundred shapes (some hundred bytes each), and one past this fails
// and is answered statement by statement. No value of an account set comes near the longest text.
constexpr std::size_t kLongestProgramStatement = 4 * 1024 * 1024;
constexpr int kLongestValue = 1024 * 1024;
// How long a statement waits between two tries at a database that a writer holds locked, and for how long in
// all (within its time limit): a writer holds the lock for the moment of its commit, so a lock held longer is
// another program's fault, said as SQLite says it ("database is locked").
constexpr auto kBusyPause = std::chrono::milliseconds(2);
constexpr auto kBusyLimit = std::chrono::seconds(5);

bool EqualsAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

template <std::size_t N>
bool IsOneOf(std::string_view name, const std::string_view (&names)[N]) {
  for (std::string_view n : names) {
    if (EqualsAscii(name, n)) return true;
  }
  return false;
}

// "MMYE200403": a prefix, then digits only.
bool IsPeriodTable(std::string_view table) {
  for (std::string_view prefix : kPeriodTablePrefixes) {
    if (table.size() <= prefix.size() || !EqualsAscii(table.substr(0, prefix.size()), prefix)) continue;
    const std::string_view period = table.substr(prefix.size());
    if (period.find_first_not_of("0123456789") == std::string_view::npos) return true;
  }
  return false;
}

// SQLite names an empty column when a statement names a table but reads none of its columns.
bool FormulaMayRead(std::string_view table, std::string_view column) {
  if (IsPeriodTable(table) || IsOneOf(table, kMaterialTables)) return true;
  return EqualsAscii(table, kConfigTable) && column.empty();
}

// The host's own lookup of the configuration: one SELECT of the configuration table's columns, nothing else.
bool LookupMay(int action, const char* arg1, const char* schema, bool throughView) {
  const auto text = [](const char* p) { return p != nullptr ? std::string_view(p) : std::string_view(); };
  if (action == SQLITE_SELECT) return true;
  return action == SQLITE_READ && (schema == nullptr || text(schema) == "main") && !throughView &&
         EqualsAscii(text(arg1), kConfigTable);
}

// SQLite asks the authorizer nothing about some statements (VACUUM INTO writes a copy of the whole database,
// even from a read-only connection), so a formula's statement must also say what it is: "select" first.
bool BeginsWithSelect(std::string_view sql) {
  constexpr std::string_view kSelect = "select";
  const std::size_t start = sql.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos || sql.size() - start < kSelect.size()) return false;
  if (!EqualsAscii(sql.substr(start, kSelect.size()), kSelect)) return false;
  const std::size_t after = start + kSelect.size();
  if (after == sql.size()) return true;
  const char c = sql[after];
  return !(c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           static_cast<unsigned char>(c) >= 0x80);
}

// The authorizer's rule for a formula's statement: one SELECT (subqueries and compounds of it included) that
// reads the allowed tables of the main database and calls the allowed functions; nothing else, so no write,
// pragma, attach, schema table or recursive query.
// `throughView`: a view of the account set reads on the statement's behalf (SQLite names it, or a common
// table expression of the statement itself, as the reader). An account set is tables, so a read through its
// view is refused, whatever it reads.
bool FormulaMay(int action, const char* arg1, const char* arg2, const char* schema, bool throughView) {
  const auto text = [](const char* p) { return p != nullptr ? std::string_view(p) : std::string_view(); };
  switch (action) {
    case SQLITE_SELECT:
      return true;
    case SQLITE_READ:  // SQLite names no database for a table read without columns
      return (schema == nullptr || text(schema) == "main") && !throughView && FormulaMayRead(text(arg1), text(arg2));
    case SQLITE_FUNCTION:
      return IsOneOf(text(arg2), kFunctions);
    default:
      return false;
  }
}

struct StatementDeleter {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

class SqliteDatabase final : public Database {
 public:
  // Without `guards`, the connection is the demo account set's or a test fixture's: nothing is held.
  SqliteDatabase(sqlite3* db, const SqliteGuards* guards, const StopFlag* stop) : db_(db), stop_(stop) {
    if (guards == nullptr) {
      if (stop_ != nullptr) sqlite3_progress_handler(db_, kProgressSteps, Progress, this);
      return;
    }
    readOnly_ = guards->readOnly;
    authorizer_ = guards->authorizer;
    bounds_ = guards->bounds;
    if (bounds_) SetLengthLimits(*bounds_);
    timeout_ = std::chrono::seconds(guards->timeoutSeconds > 0 ? guards->timeoutSeconds : 0);
    if (guards->authorizer) sqlite3_set_authorizer(db_, Authorize, this);
    sqlite3_progress_handler(db_, kProgressSteps, Progress, this);
    // A writer's lock is waited out within the statement's own time limit, not failed at once.
    sqlite3_busy_handler(db_, Busy, this);
    busyWaits_ = true;
  }
  ~SqliteDatabase() override {
    prepared_.clear();  // every statement finalized before the connection closes
    sqlite3_close(db_);
  }
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  bool Query(std::string_view sql, const std::vector<std::string>& params, QueryResult* result,
             std::string* error) override {
    return Run(sql, params, result, error);
  }

  bool QueryFormula(std::string_view sql, const std::vector<std::string>& params, QueryResult* result,
                    std::string* error) override {
    if (params.empty() && bounds_) {
      if (auto broken = BreaksBounds(sql, *bounds_)) {
        *error = *broken;
        lastFailure_ = QueryFailure::kOutOfBounds;
        return false;
      }
    }
    return RunAs(Running::kFormula, sql, params, result, error);
  }

  bool QueryLookup(std::string_view sql, const std::vector<std::string>& params, QueryResult* result,
                   std::string* error) override {
    return RunAs(Running::kLookup, sql, params, result, error);
  }

  // The statement stepped as QueryFormula steps it, each row handed on as it comes. A real or an integer is
  // written here, not by SQLite's printf: a real with its 15 significant digits, the value SQLite's own text
  // of it has, though not always its spelling ("100" for "100.0").
  bool ScanFormula(std::string_view sql, const std::function<bool(const Row&)>& each, bool* blob,
                   std::string* error) override {
    sink_ = &each;
    sinkBlob_ = sinkStopped_ = false;
    const bool ok = QueryFormula(sql, {}, nullptr, error);
    sink_ = nullptr;
    *blob = sinkBlob_;
    if (sinkStopped_) error->clear();
    return ok && !sinkStopped_;
  }

  // In rollback-journal mode no writer can commit while this connection's read transaction holds its shared
  // lock, so a read transaction another connection begins meanwhile sees the same database. In WAL mode a
  // writer commits beside readers, and Debian's SQLite has no snapshot to hand over (sqlite3_snapshot_open is
  // not built in): no peer there.
  std::unique_ptr<Database> OpenPeer(std::string* error) override {
    if (!snapshot_ || !reopen_) {
      *error = "no snapshot to share";
      return nullptr;
    }
    if (JournalMode() == "wal") {
      *error = "an account set in WAL mode shares no snapshot";
      return nullptr;
    }
    // The shared lock taken, in case no statement of the snapshot has read yet.
    if (!HoldRead(error)) return nullptr;
    auto peer = reopen_(error);
    if (!peer) return nullptr;
    auto* joined = static_cast<SqliteDatabase*>(peer.get());
    // A peer reads each page once: a small page cache does, and keeps a report's memory near one connection's.
    sqlite3_exec(joined->db_, "pragma cache_size = -256", nullptr, nullptr, nullptr);
    std::string ignored;
    if (!joined->BeginSnapshot(&ignored) || !joined->HoldRead(error)) return nullptr;
    return peer;
  }

  // Ranges of the rowid, which SQLite reads as ranges of the table's b-tree. The rowids' span stands for the
  // rows: a table whose rows were deleted in the middle is split less evenly, never wrongly.
  std::vector<std::string> SlicesOf(std::string_view table, std::size_t rows, std::size_t parts) override {
    const bool name = !table.empty() && std::all_of(table.begin(), table.end(), [](char c) {
      return c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
    QueryResult span;
    std::string error;
    if (!name || rows == 0 || parts < 2 ||
        !Run("select min(rowid), max(rowid) from " + std::string(table), {}, &span, &error) ||
        span.rows.size() != 1 || span.rows[0].size() != 2 || !span.rows[0][0] || !span.rows[0][1]) {
      return {};
    }
    const long long low = std::stoll(*span.rows[0][0]), high = std::stoll(*span.rows[0][1]);
    const auto count = static_cast<unsigned long long>(high - low) + 1;
    const std::size_t n = static_cast<std::size_t>(std::min<unsigned long long>(parts, count / rows));
    if (n < 2) return {};
    std::vector<std::string> slices;
    for (std::size_t i = 0; i < n; ++i) {
      const auto from = low + static_cast<long long>(count * i / n), to = low + static_cast<long long>(count * (i + 1) / n);
      // Appended apart: GCC 12 warns falsely (-Wrestrict) on a literal put before a number's text.
      std::string condition;
      if (i > 0) {
        condition = "YEB.rowid >= ";
        condition += std::to_string(from);
      }
      if (i + 1 < n) {
        condition += i > 0 ? " and YEB.rowid < " : "YEB.rowid < ";
        condition += std::to_string(to);
      }
      slices.push_back(std::move(condition));
    }
    return slices;
  }

  // How OpenPeer opens another connection like this one.
  void SetReopen(std::function<std::unique_ptr<Database>(std::string*)> reopen) { reopen_ = std::move(reopen); }

  Relation RelationOf(std::string_view name, std::string* error) override {
    QueryResult result;
    if (!Run("select type from sqlite_schema where name = ? collate nocase", {std::string(name)}, &result, error)) {
      return Relation::kUnknown;
    }
    if (result.rows.empty()) return Relation::kAbsent;
    return result.rows[0][0] && *result.rows[0][0] == "table" ? Relation::kTable : Relation::kOther;
  }

  // A deferred transaction: SQLite takes its read snapshot at the first statement and keeps it to the end.
  bool BeginSnapshot(std::string* error) override {
    if (snapshot_) return true;
    Arm();
    if (sqlite3_exec(db_, "begin", nullptr, nullptr, nullptr) != SQLITE_OK) {
      *error = sqlite3_errmsg(db_);
      return false;
    }
    snapshot_ = true;
    return true;
  }

  void EndSnapshot() override {
    if (!snapshot_) return;
    snapshot_ = false;
    // Kept statements hold no read open once reset; the transaction wrote nothing to keep.
    sqlite3_exec(db_, "rollback", nullptr, nullptr, nullptr);
  }

  // The declared type's affinity is TEXT (it names CHAR, CLOB or TEXT, and not INT) and the collation BINARY.
  bool IsPlainTextColumn(std::string_view table, std::string_view column) override {
    const std::string t(table), c(column);
    const char* type = nullptr;
    const char* collation = nullptr;
    if (sqlite3_table_column_metadata(db_, "main", t.c_str(), c.c_str(), &type, &collation, nullptr, nullptr,
                                      nullptr) != SQLITE_OK ||
        type == nullptr || collation == nullptr) {
      return false;
    }
    std::string upper(type);
    for (char& ch : upper) ch = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
    const bool text = upper.find("INT") == std::string::npos &&
                      (upper.find("CHAR") != std::string::npos || upper.find("CLOB") != std::string::npos ||
                       upper.find("TEXT") != std::string::npos);
    // TEXT affinity turns a number into text, but keeps a blob (QueryResult::blob).
    return text && EqualsAscii(collation, "BINARY");
  }

  bool ComparesTheBytesItReturns() const override { return true; }

  bool Execute(std::string_view script, std::string* error) override {
    const std::string text(script);
    char* message = nullptr;
    Arm();
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      *error = stopped_ != QueryFailure::kNone ? StopMessage() : message != nullptr ? message : sqlite3_errmsg(db_);
      sqlite3_free(message);
      // SQLite says only "disk I/O error"; the system's reason ("File too large") is what the user can act on.
      if ((sqlite3_extended_errcode(db_) & 0xFF) == SQLITE_IOERR && sqlite3_system_errno(db_) != 0) {
        *error += std::string(" (") + std::strerror(sqlite3_system_errno(db_)) + ")";
      }
      lastFailure_ = Stopped();
      return false;
    }
    lastFailure_ = QueryFailure::kNone;
    return true;
  }

 private:
  // SQLite's own bounds to match the host's: a statement's text, any text or blob a statement makes, and a
  // LIKE pattern.
  void SetLengthLimits(const StatementBounds& bounds) {
    const std::size_t text = std::max(bounds.statementBytes, kLongestProgramStatement);
    sqlite3_limit(db_, SQLITE_LIMIT_SQL_LENGTH, static_cast<int>(std::min<std::size_t>(text, 1u << 30)));
    sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, kLongestValue);
    sqlite3_limit(db_, SQLITE_LIMIT_LIKE_PATTERN_LENGTH,
                  static_cast<int>(std::min<std::size_t>(bounds.likePatternBytes, 1u << 30)));
  }

  // The account set's views, by their names in lower case, read before the first statement the authorizer
  // holds (it may run no statement of its own); a read-only account set keeps its schema. Until they could be
  // read (a file locked by another process), every reader SQLite names counts as a view.
  void ReadViews() {
    sqlite3_stmt* stmt = nullptr;
    const RunningGuard host(running_, Running::kHost);
    if (sqlite3_prepare_v2(db_, "select lower(name) from sqlite_schema where type = 'view'", -1, &stmt, nullptr) !=
        SQLITE_OK) {
      return;
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      if (const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) views_.insert(name);
    }
    sqlite3_finalize(stmt);
    viewsRead_ = rc == SQLITE_DONE;
    if (!viewsRead_) views_.clear();
  }
  [[nodiscard]] bool IsView(std::string_view name) const {
    if (!viewsRead_) return true;
    std::string lower(name);
    for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return views_.count(lower) != 0;
  }

  // A failure after which no statement of the account set can be answered: its file locked by another process
  // past the wait, or no longer readable. The first one is kept.
  void NoteLost(int code) {
    if (lost_) return;
    switch (code & 0xFF) {
      case SQLITE_BUSY:
      case SQLITE_LOCKED:
        lost_ = std::string("the account set is locked by another process (") + sqlite3_errstr(code) + ")";
        break;
      case SQLITE_IOERR:
      case SQLITE_CORRUPT:
      case SQLITE_NOTADB:
      case SQLITE_CANTOPEN:
        lost_ = std::string("the account set cannot be read: ") + sqlite3_errmsg(db_);
        break;
      default:
        break;
    }
  }

  // Whose statement is being prepared or run: a formula's and the host's lookups are held to the authorizer's
  // rules.
  enum class Running { kHost, kFormula, kLookup };
  // Sets whose statement runs for a scope.
  class RunningGuard {
   public:
    RunningGuard(Running& running, Running now) : running_(running), was_(running) { running_ = now; }
    ~RunningGuard() { running_ = was_; }
    RunningGuard(const RunningGuard&) = delete;
    RunningGuard& operator=(const RunningGuard&) = delete;

   private:
    Running& running_;
    Running was_;
  };

  // Asked of SQLite, not read from the file's header: closing a descriptor of the file would drop this
  // process's locks on it, the snapshot's among them.
  std::string JournalMode() {
    std::string mode;
    sqlite3_exec(
        db_, "pragma journal_mode",
        [](void* into, int columns, char** values, char**) {
          if (columns > 0 && values[0] != nullptr) *static_cast<std::string*>(into) = values[0];
          return 0;
        },
        &mode, nullptr);
    return mode;
  }

  // The snapshot's shared lock taken now, without waiting: a writer that holds the lock before it (waiting to
  // commit) would wait on this snapshot's readers while this waited on it.
  bool HoldRead(std::string* error) {
    sqlite3_busy_handler(db_, nullptr, nullptr);
    const bool held = sqlite3_exec(db_, "select count(*) from sqlite_schema", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!held) *error = sqlite3_errmsg(db_);
    if (busyWaits_) sqlite3_busy_handler(db_, Busy, this);
    return held;
  }

  // For the whole run, not just the prepare: SQLite prepares again inside a step when the schema changed
  // under the statement, and a pragma function prepares a statement of its own there.
  bool RunAs(Running who, std::string_view sql, const std::vector<std::string>& params, QueryResult* result,
             std::string* error) {
    if (authorizer_ && !viewsRead_) ReadViews();
    running_ = who;
    const bool ok = Run(sql, params, result, error, !params.empty() && sql.size() <= kPreparedMaxLength);
    running_ = Running::kHost;
    return ok;
  }

  // A statement starts: its own time limit from now, and no reason yet to stop it.
  void Arm() {
    stopped_ = QueryFailure::kNone;
    lastFailure_ = QueryFailure::kRefused;  // until it has run
    deadline_ = timeout_.count() > 0 ? std::chrono::steady_clock::now() + timeout_
                                     : std::chrono::steady_clock::time_point::max();
  }

  // A statement prepared and held to the guards, or null with *error set.
  Statement Prepare(std::string_view sql, std::string* error) {
    sqlite3_stmt* prepared = nullptr;
    const char* tail = nullptr;
    const int prepareCode = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &prepared, &tail);
    Statement stmt(prepared);
    if (prepareCode != SQLITE_OK) {
      *error = sqlite3_errmsg(db_);
      NoteLost(prepareCode);
      return nullptr;
    }
    if (!stmt) {
      *error = "empty statement";
      return nullptr;
    }
    // After the authorizer, so that what it refused keeps its message.
    if (running_ != Running::kHost && authorizer_ && !BeginsWithSelect(sql)) {
      *error = sqlite3_errstr(SQLITE_AUTH);
      return nullptr;
    }
    // The read-only file already refuses a write to it; this refuses the rest (a temporary table, a pragma
    // that writes) and answers before anything runs.
    if (readOnly_ && sqlite3_stmt_readonly(stmt.get()) == 0) {
      *error = sqlite3_errstr(SQLITE_READONLY);
      return nullptr;
    }
    return stmt;
  }

  // With `keep`, the prepared statement stays for the next run of the same text (reset, its bindings cleared).
  bool Run(std::string_view sql, const std::vector<std::string>& params, QueryResult* result, std::string* error,
           bool keep = false) {
    Arm();
    // An account set found locked or unreadable answers nothing again: the rest of a report's statements fail
    // at once with the cause instead of each waiting out the lock.
    if (lost_) {
      *error = *lost_;
      return false;
    }
    Statement own;
    sqlite3_stmt* stmt = nullptr;
    if (keep) {
      auto it = prepared_.find(sql);
      if (it == prepared_.end()) {
        Statement made = Prepare(sql, error);
        if (!made) return false;
        if (prepared_.size() >= kPreparedCacheSize) prepared_.clear();
        it = prepared_.emplace(std::string(sql), std::move(made)).first;
      }
      stmt = it->second.get();
    } else {
      own = Prepare(sql, error);
      if (!own) return false;
      stmt = own.get();
    }
    const bool ok = Step(stmt, params, result, error);
    if (keep) {
      sqlite3_reset(stmt);
      sqlite3_clear_bindings(stmt);
    }
    return ok;
  }

  bool Step(sqlite3_stmt* stmt, const std::vector<std::string>& params, QueryResult* result, std::string* error) {
    for (std::size_t i = 0; i < params.size(); ++i) {
      sqlite3_bind_text(stmt, static_cast<int>(i + 1), params[i].data(), static_cast<int>(params[i].size()),
                        SQLITE_TRANSIENT);
    }
    QueryResult out;
    const int columns = sqlite3_column_count(stmt);
    for (int c = 0; c < columns; ++c) out.columns.emplace_back(sqlite3_column_name(stmt, c));
    int rc;
    if (sink_ != nullptr) return StepInto(stmt, columns, error);
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      Row row;
      row.reserve(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c) {
        const int type = sqlite3_column_type(stmt, c);
        if (type == SQLITE_NULL) {
          row.emplace_back(std::nullopt);
        } else {
          out.blob = out.blob || type == SQLITE_BLOB;
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
          row.emplace_back(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))));
        }
      }
      out.rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
      // SQLite says only "interrupted" for a statement the progress handler stopped; the cell says why.
      *error = rc == SQLITE_INTERRUPT && stopped_ != QueryFailure::kNone ? StopMessage() : sqlite3_errmsg(db_);
      if (rc == SQLITE_INTERRUPT) lastFailure_ = Stopped();
      NoteLost(rc);
      return false;
    }
    if (result != nullptr) *result = std::move(out);
    lastFailure_ = QueryFailure::kNone;
    return true;
  }

  // Step's loop for a scan: each row into one reused Row, handed to the sink.
  bool StepInto(sqlite3_stmt* stmt, int columns, std::string* error) {
    Row row(static_cast<std::size_t>(columns));
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      for (int c = 0; c < columns; ++c) {
        auto& value = row[static_cast<std::size_t>(c)];
        const int type = sqlite3_column_type(stmt, c);
        if (type == SQLITE_NULL) {
          value.reset();
          continue;
        }
        sinkBlob_ = sinkBlob_ || type == SQLITE_BLOB;
        if (!value) value.emplace();
        if (type == SQLITE_FLOAT) {
          // Its 15 significant digits, as SQLite's own text of a real has them, without SQLite's printf.
          char digits[32];
          const auto written = std::to_chars(digits, digits + sizeof digits, sqlite3_column_double(stmt, c),
                                             std::chars_format::general, 15);
          value->assign(digits, written.ptr);
          continue;
        }
        if (type == SQLITE_INTEGER) {
          char digits[24];
          const auto written = std::to_chars(digits, digits + sizeof digits, sqlite3_column_int64(stmt, c));
          value->assign(digits, written.ptr);
          continue;
        }
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
        value->assign(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)));
      }
      if (!(*sink_)(row)) {
        sinkStopped_ = true;
        lastFailure_ = QueryFailure::kNone;
        return true;
      }
    }
    if (rc != SQLITE_DONE) {
      *error = rc == SQLITE_INTERRUPT && stopped_ != QueryFailure::kNone ? StopMessage() : sqlite3_errmsg(db_);
      if (rc == SQLITE_INTERRUPT) lastFailure_ = Stopped();
      NoteLost(rc);
      return false;
    }
    lastFailure_ = QueryFailure::kNone;
    return true;
  }

  static int Authorize(void* self, int action, const char* arg1, const char* arg2, const char* schema,
                       const char* through) {
    auto* db = static_cast<SqliteDatabase*>(self);
    const bool throughView = through != nullptr && db->IsView(through);
    switch (db->running_) {
      case Running::kFormula:
        return FormulaMay(action, arg1, arg2, schema, throughView) ? SQLITE_OK : SQLITE_DENY;
      case Running::kLookup:
        return LookupMay(action, arg1, schema, throughView) ? SQLITE_OK : SQLITE_DENY;
      case Running::kHost:
        break;
    }
    return SQLITE_OK;  // the program's own statements: schema creation, the tests' fixtures
  }

  // Waits out a writer's lock in short pauses, up to kBusyLimit within the statement's time limit and until an
  // interrupt.
  static int Busy(void* self, int tries) {
    auto* db = static_cast<SqliteDatabase*>(self);
    const auto now = std::chrono::steady_clock::now();
    if (tries == 0) db->busySince_ = now;
    if (db->StopSet() || now >= db->deadline_ || now - db->busySince_ >= kBusyLimit) return 0;
    std::this_thread::sleep_for(kBusyPause);
    return 1;
  }

  static int Progress(void* self) {
    auto* db = static_cast<SqliteDatabase*>(self);
    if (db->StopSet()) {
      db->stopped_ = QueryFailure::kInterrupted;
    } else if (std::chrono::steady_clock::now() >= db->deadline_) {
      db->stopped_ = QueryFailure::kTimeout;
    }
    return db->stopped_ != QueryFailure::kNone ? 1 : 0;
  }

  [[nodiscard]] bool StopSet() const { return stop_ != nullptr && stop_->load(); }
  // Why the statement that failed did: its time limit or the stop flag, else the database's refusal.
  [[nodiscard]] QueryFailure Stopped() const { return stopped_ == QueryFailure::kNone ? QueryFailure::kRefused : stopped_; }
  // SQLite says only "interrupted" for a statement the progress handler stopped; the cell says why.
  [[nodiscard]] const char* StopMessage() const {
    return stopped_ == QueryFailure::kInterrupted ? kInterruptedMessage : kTimeoutMessage;
  }

  sqlite3* db_;
  const StopFlag* stop_;
  bool readOnly_ = false;    // every statement must leave every database as it is
  bool authorizer_ = false;  // a formula's statement is held to FormulaMay
  Running running_ = Running::kHost;
  std::optional<StatementBounds> bounds_;  // a formula's statement must keep them
  std::set<std::string> views_;            // ReadViews
  bool viewsRead_ = false;
  std::chrono::seconds timeout_{0};
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  QueryFailure stopped_ = QueryFailure::kNone;  // why the progress handler stopped the running statement
  bool snapshot_ = false;          // a read transaction is open
  std::chrono::steady_clock::time_point busySince_;  // when the current wait for a lock began
  std::map<std::string, Statement, std::less<>> prepared_;  // kept statements by their text
  const std::function<bool(const Row&)>* sink_ = nullptr;   // ScanFormula's, while it runs
  bool sinkBlob_ = false, sinkStopped_ = false;
  bool busyWaits_ = false;  // a writer's lock is waited out (Busy)
  std::function<std::unique_ptr<Database>(std::string*)> reopen_;  // null: no peers
};

sqlite3* Open(const std::string& path, int flags, std::string* error) {
  // SQLite counts its memory under one mutex of the process, which connections reading at the same time (a
  // report's tables) would wait on at every allocation: nothing here reads the count. Set before SQLite starts;
  // where something started it already, it stays as it was.
  static const bool uncounted = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  (void)uncounted;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    *error = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

// SQLite's own switches; false with *error set when one of them does not take.
bool Restrict(sqlite3* db, std::string* error) {
  struct Switch {
    int option;
    int value;
  };
  // Extension loading is off by default: said here, so that nothing else of the process can have turned it on.
  constexpr Switch kSwitches[] = {
      {SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0},
      {SQLITE_DBCONFIG_DEFENSIVE, 1},
      {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
      // A double-quoted name that is no column is an error, as on PostgreSQL, not a text.
      {SQLITE_DBCONFIG_DQS_DML, 0},
      {SQLITE_DBCONFIG_DQS_DDL, 0},
  };
  for (const Switch& s : kSwitches) {
    int now = -1;
    if (sqlite3_db_config(db, s.option, s.value, &now) != SQLITE_OK || now != s.value) {
      *error = std::string("cannot restrict the connection: ") + sqlite3_errmsg(db);
      return false;
    }
  }
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  return true;
}

// Whether the file header says WAL mode (its read and write versions are 2).
bool InWalMode(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  char header[20] = {};
  return file.read(header, sizeof header) && header[18] == 2 && header[19] == 2;
}

// A read-only connection to a WAL-mode account set needs the -shm and -wal files beside it, which SQLite cannot
// make in a folder the program may not write: said once, at the open, instead of SQLite's "attempt to write a
// readonly database" at every statement.
bool ReadableAsOpened(sqlite3* db, const std::string& path, std::string* error) {
  if (sqlite3_exec(db, "select count(*) from sqlite_schema", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  const int code = sqlite3_errcode(db);
  if ((code == SQLITE_READONLY || code == SQLITE_CANTOPEN) && InWalMode(path)) {
    *error = "the account set is in WAL mode, and SQLite cannot make its -shm and -wal files beside it (the folder "
             "is read-only to this user): give the user write access to the folder, or switch the file to "
             "rollback mode (pragma journal_mode=delete)";
    return false;
  }
  return true;  // the statements then say what is wrong, each with its own message
}

}  // namespace

std::unique_ptr<Database> OpenSqlite(const std::string& path, bool create, std::string* error,
                                     const StopFlag* stop) {
  sqlite3* db = Open(path, SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0), error);
  if (db == nullptr) return nullptr;
  return std::make_unique<SqliteDatabase>(db, nullptr, stop);
}

std::unique_ptr<Database> OpenSqliteGuarded(const std::string& path, const SqliteGuards& guards,
                                            std::string* error) {
  // A connection is used by one thread at a time (a peer by its pass's): SQLite's own mutex on every call of
  // a row's columns would cost a pass more than its reading.
  sqlite3* db = Open(path, (guards.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX, error);
  if (db == nullptr) return nullptr;
  if ((guards.restricted && !Restrict(db, error)) || (guards.readOnly && !ReadableAsOpened(db, path, error))) {
    sqlite3_close(db);
    return nullptr;
  }
  auto opened = std::make_unique<SqliteDatabase>(db, &guards, guards.stop);
  opened->SetReopen([path, guards](std::string* error) { return OpenSqliteGuarded(path, guards, error); });
  return opened;
}

std::unique_ptr<Database> OpenSqliteAccountSet(const std::string& path, const AccountSetLimits& limits,
                                               std::string* error) {
  SqliteGuards guards;
  guards.timeoutSeconds = limits.timeoutSeconds;
  guards.stop = limits.stop;
  guards.bounds = limits.bounds;
  return OpenSqliteGuarded(path, guards, error);
}
