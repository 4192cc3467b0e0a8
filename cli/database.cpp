// The SQLite account set, through SQLite's C API.
#include "cli/database.h"

#include <sqlite3.h>

namespace {

// Keeps one open SQLite connection from construction to destruction and answers statements over
// it. A query is prepared, bound, stepped to its end and finalized, its rows gathered locally and
// handed over only on success; scripts go through sqlite3_exec instead. Copying is deleted because
// two owners would close the same handle twice.
class SqliteDatabase final : public Database {
 public:
  explicit SqliteDatabase(sqlite3* db) : db_(db) {}
  ~SqliteDatabase() override { sqlite3_close(db_); }
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  bool Query(std::string_view sql, const std::vector<std::string>& params, QueryResult* result,
             std::string* error) override {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail) != SQLITE_OK) {
      *error = sqlite3_errmsg(db_);
      return false;
    }
    // SQLite prepares blank or comment-only text successfully but yields no statement, so this
    // case needs its own error.
    if (stmt == nullptr) {
      *error = "empty statement";
      return false;
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
      // Placeholders count from 1, so params[0] goes to index 1. SQLITE_TRANSIENT makes SQLite
      // take its own copy of the bytes.
      sqlite3_bind_text(stmt, static_cast<int>(i + 1), params[i].data(), static_cast<int>(params[i].size()),
                        SQLITE_TRANSIENT);
    }
    QueryResult out;
    const int columns = sqlite3_column_count(stmt);
    for (int c = 0; c < columns; ++c) out.columns.emplace_back(sqlite3_column_name(stmt, c));
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      Row row;
      row.reserve(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c) {
        if (sqlite3_column_type(stmt, c) == SQLITE_NULL) {
          row.emplace_back(std::nullopt);
        } else {
          // The text is fetched before its length, since fetching may convert the value: a stored
          // integer 42 becomes "42", 2 bytes. An empty text stays "", distinct from nullopt.
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
          row.emplace_back(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))));
        }
      }
      out.rows.push_back(std::move(row));
    }
    // The loop ends on any code but SQLITE_ROW. After an error midway the rows read so far are
    // dropped and *result stays untouched.
    if (rc != SQLITE_DONE) {
      *error = sqlite3_errmsg(db_);
      sqlite3_finalize(stmt);
      return false;
    }
    sqlite3_finalize(stmt);
    if (result != nullptr) *result = std::move(out);
    return true;
  }

  bool QueryFormula(std::string_view sql, QueryResult* result, std::string* error) override {
    return Query(sql, {}, result, error);
  }

  bool Execute(std::string_view script, std::string* error) override {
    // sqlite3_exec needs a terminating zero, which a string_view does not promise.
    const std::string text(script);
    char* message = nullptr;
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      *error = message != nullptr ? message : sqlite3_errmsg(db_);
      sqlite3_free(message);
      return false;
    }
    return true;
  }

 private:
  sqlite3* db_;
};

}  // namespace

std::unique_ptr<Database> OpenSqlite(const std::string& path, bool create, std::string* error) {
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    *error = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    // A failed open can still leave a handle to release; its message is copied first, and closing
    // null does nothing.
    sqlite3_close(db);
    return nullptr;
  }
  return std::make_unique<SqliteDatabase>(db);
}

std::unique_ptr<Database> OpenSqliteAccountSet(const std::string& path, const AccountSetLimits& /*limits*/,
                                               std::string* error) {
  return OpenSqlite(path, false, error);
}
