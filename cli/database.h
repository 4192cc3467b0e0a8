// The account-set database as the program sees it: run a statement, get its rows as texts. One small interface
// so that nothing else of the program knows which database engine holds the account set.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One row: a text per column, nullopt for SQL NULL. Texts are the database's bytes (GBK in an account set).
using Row = std::vector<std::optional<std::string>>;

struct QueryResult {
  std::vector<std::string> columns;
  std::vector<Row> rows;
};

class Database {
 public:
  virtual ~Database() = default;
  // Runs one statement with `params` bound to its "?" placeholders in order. False with *error set when the
  // statement fails.
  virtual bool Query(std::string_view sql, const std::vector<std::string>& params, QueryResult* result,
                     std::string* error) = 0;
  // Runs a script of statements without parameters (schema creation).
  virtual bool Execute(std::string_view script, std::string* error) = 0;
};

// Opens an SQLite file (created when `create` is set, else it must exist); null with *error set on failure.
[[nodiscard]] std::unique_ptr<Database> OpenSqlite(const std::string& path, bool create, std::string* error);

// True for an address that names a PostgreSQL database (postgresql://... or postgres://...).
[[nodiscard]] bool IsPostgresAddress(const std::string& address);
// The address with its password replaced by "***", for messages: no password is ever printed.
[[nodiscard]] std::string RedactAddress(const std::string& address);
// Opens a PostgreSQL database through libpq; null with *error set (without the password) on failure, and when
// the program was built without libpq.
[[nodiscard]] std::unique_ptr<Database> OpenPostgres(const std::string& address, std::string* error);
// An existing account set by its address: a postgresql:// address, else an SQLite file.
[[nodiscard]] std::unique_ptr<Database> OpenAccountSet(const std::string& address, std::string* error);
