// The account-set database as the program sees it: run a statement, get its rows as texts. One small interface
// so that nothing else of the program knows which database engine holds the account set.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accountset/bounds.h"

// One row: a text per column, nullopt for SQL NULL. Texts are the database's bytes (GBK in an account set).
using Row = std::vector<std::optional<std::string>>;

struct QueryResult {
  std::vector<std::string> columns;
  std::vector<Row> rows;
  bool blob = false;  // a value was a blob (SQLite keeps one as it is in a column of any type), given as its bytes
};

// Set from outside the database layer (by a signal handler, say) to stop the statement running and every wait
// for one; read here, never written.
using StopFlag = std::atomic<bool>;

// Why the last statement of a database failed, beside its message: callers tell the kinds apart by this, never
// by the text.
enum class QueryFailure {
  kNone,         // it did not fail
  kRefused,      // the database refused or could not run it (its message says why)
  kTimeout,      // its time limit stopped it (kTimeoutMessage)
  kInterrupted,  // the stop flag stopped it (kInterruptedMessage)
  kOutOfBounds,  // it breaks the limits of AccountSetLimits::bounds and was not sent (its message says which)
};

// The configuration table of an account set: one row a key.
inline constexpr char kConfigTable[] = "LSCONF";

class Database {
 public:
  virtual ~Database() = default;
  // How the last Query, QueryFormula or Execute ended.
  [[nodiscard]] QueryFailure lastFailure() const { return lastFailure_; }
  // Runs one statement with `params` bound to its "?" placeholders in order. False with *error set when the
  // statement fails.
  virtual bool Query(std::string_view sql, const std::vector<std::string>& params, QueryResult* result,
                     std::string* error) = 0;
  // Runs a statement that the library built from a formula. A formula is its author's input: on an account set
  // opened for formulas, such a statement may read only the account set's material tables, never write, and
  // stops at the time limit. Elsewhere it runs as Query does.
  bool QueryFormula(std::string_view sql, QueryResult* result, std::string* error) {
    return QueryFormula(sql, {}, result, error);
  }
  // The same with `params` bound to its "?" placeholders: the report planner's statements, whose literals come
  // from the library's statements. A database may keep the prepared statement for the next call with the same
  // text.
  virtual bool QueryFormula(std::string_view sql, const std::vector<std::string>& params, QueryResult* result,
                            std::string* error) = 0;
  // From here to EndSnapshot every statement sees the database as it was at the first of them (one read
  // transaction), so that a report calculated while the ledger is written agrees with itself. False with
  // *error set when the transaction cannot begin; the statements then run each on its own.
  virtual bool BeginSnapshot(std::string* error) = 0;
  virtual void EndSnapshot() = 0;
  // True when `column` of `table` holds texts (or nulls; in SQLite perhaps a blob, which QueryResult::blob
  // tells) that the database compares with a text literal as their bytes compare: equal exactly when the bytes
  // are, ordered as the bytes are (where ComparesTheBytesItReturns is false, against a literal of ASCII
  // characters at least); false when it does not or cannot be told. The planner orders such a column's values
  // and compares them itself only then.
  virtual bool IsPlainTextColumn(std::string_view table, std::string_view column) = 0;
  // True when the bytes of a text the database returns are the bytes it compares (no conversion between the
  // program's encoding and the database's).
  [[nodiscard]] virtual bool ComparesTheBytesItReturns() const = 0;
  // Runs a formula's statement without parameters as QueryFormula does, held alike, and hands its rows to
  // `each` one at a time as they come, keeping none: a pass over a table in the memory of one row. False with
  // *error set when the statement fails; false with *error empty when `each` answered false (the rest of the
  // rows are dropped). *blob is set when a value was a blob (QueryResult::blob). This default holds the rows
  // whole first; a database that can stream overrides it.
  virtual bool ScanFormula(std::string_view sql, const std::function<bool(const Row&)>& each, bool* blob,
                           std::string* error) {
    QueryResult result;
    if (!QueryFormula(sql, {}, &result, error)) return false;
    *blob = result.blob;
    error->clear();
    for (const Row& row : result.rows) {
      if (!each(row)) return false;
    }
    return true;
  }
  // Another connection to the same account set, held to the same limits and guards, that sees this one's
  // snapshot (BeginSnapshot must have begun it): its statements may run on another thread at the same time as
  // this one's. Null with *error when the database cannot give one (no snapshot, or none it can share).
  virtual std::unique_ptr<Database> OpenPeer(std::string* error) {
    *error = "this database cannot share its snapshot";
    return nullptr;
  }

  // Conditions on `table`'s rows (the statement's alias for it is YEB) that split them into slices of about
  // `rows` rows or more, at most `parts` of them, each row in exactly one: for several connections in one
  // snapshot to read a table at once. Empty when the table is smaller or the database cannot split it.
  virtual std::vector<std::string> SlicesOf(std::string_view /*table*/, std::size_t /*rows*/,
                                            std::size_t /*parts*/) {
    return {};
  }

  // Runs a script of statements without parameters (schema creation).
  virtual bool Execute(std::string_view script, std::string* error) = 0;

  // The host's own lookup of the account set's configuration (kConfigTable): held as a formula's statement is
  // (the same time limit, read-only, and on SQLite an authorizer that lets it read that table alone).
  virtual bool QueryLookup(std::string_view sql, const std::vector<std::string>& params, QueryResult* result,
                           std::string* error) = 0;
  // What `name` (unquoted, as a statement names it) is in the account set; kUnknown with *error when that
  // cannot be asked.
  enum class Relation { kTable, kAbsent, kOther, kUnknown };
  [[nodiscard]] virtual Relation RelationOf(std::string_view name, std::string* error) = 0;
  // Why the account set can answer no statement any more (the connection to its server was lost, another
  // process keeps its file locked past the time limit), or nullopt. Once set it stays.
  [[nodiscard]] const std::optional<std::string>& lost() const { return lost_; }

 protected:
  QueryFailure lastFailure_ = QueryFailure::kNone;
  std::optional<std::string> lost_;
};

// What a statement of an account set may do. A formula is its author's input, so the account set that fetch and
// calc run it on is opened read-only and every statement runs under a time limit.
struct AccountSetLimits {
  int timeoutSeconds = 60;  // a statement running longer fails with kTimeoutMessage; 0: no limit
  const StopFlag* stop = nullptr;  // once set, a statement running fails with kInterruptedMessage
  // A formula's statement that breaks these is refused before it is sent (QueryFormula without parameters:
  // the library's own statements; the planner's carry literals taken from statements checked before).
  StatementBounds bounds;
};

// The message of a statement stopped by its time limit, and of one stopped by an interrupt (Ctrl-C).
inline constexpr char kTimeoutMessage[] = "the statement ran past the time limit and was stopped";
inline constexpr char kInterruptedMessage[] = "the statement was interrupted";

// Opens an SQLite file for writing (created when `create` is set, else it must exist): the demo account set
// and the tests' fixtures. Null with *error set on failure.
// `stop` (may be null) stops a statement running once it is set.
[[nodiscard]] std::unique_ptr<Database> OpenSqlite(const std::string& path, bool create, std::string* error,
                                                   const StopFlag* stop = nullptr);
// Opens an existing SQLite account set for the library's statements: read-only, every statement held to the
// account set's own tables and to `limits`.
[[nodiscard]] std::unique_ptr<Database> OpenSqliteAccountSet(const std::string& path, const AccountSetLimits& limits,
                                                             std::string* error);

// Opens a PostgreSQL database through libpq; null with *error set (without the password) on failure, and when
// the program was built without libpq. With `limits`, the session is read-only and held to them (fetch, calc);
// without, it may write (the demo account set). `stop` (may be null) ends any wait once it is set.
[[nodiscard]] std::unique_ptr<Database> OpenPostgres(const std::string& address, const AccountSetLimits* limits,
                                                     std::string* error, const StopFlag* stop = nullptr);
// An existing account set by its address, for the library's statements: a PostgreSQL address, else an SQLite
// file; read-only and held to `limits` either way.
[[nodiscard]] std::unique_ptr<Database> OpenAccountSet(const std::string& address, const AccountSetLimits& limits,
                                                       std::string* error);
