// The defences of an SQLite account set, one switch each, so that a test can show each holding on its own.
// The program opens every account set with all of them on (OpenSqliteAccountSet); nothing else turns one off.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "accountset/database.h"

struct SqliteGuards {
  // The file is opened read-only, and a statement that would change a database (even a temporary one) is
  // refused before it runs.
  bool readOnly = true;
  // While a formula's statement is prepared and run, SQLite asks before each table, column and function it
  // reaches: only a SELECT of the material tables, calling the functions the library writes, is allowed.
  bool authorizer = true;
  // SQLite's own switches: no extension loading, no attached databases, defensive mode, an untrusted schema.
  bool restricted = true;
  // A statement running longer fails with kTimeoutMessage; 0: no limit. The stop flag stops a statement always.
  int timeoutSeconds = AccountSetLimits{}.timeoutSeconds;
  const StopFlag* stop = nullptr;  // once set, a statement running fails with kInterruptedMessage
  // A formula's statement must keep these (nullopt: no bound); SQLite's own length limits are set to match.
  std::optional<StatementBounds> bounds = StatementBounds{};
};

// Opens an existing SQLite file with `guards`; null with *error set (SQLite's message) on failure.
[[nodiscard]] std::unique_ptr<Database> OpenSqliteGuarded(const std::string& path, const SqliteGuards& guards,
                                                          std::string* error);
