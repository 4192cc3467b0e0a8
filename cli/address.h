// Account-set addresses as the user gives them (--db, --account-set CODE=DB): an SQLite file, or a PostgreSQL
// database. Nothing prints an address but through RedactAddress.
#pragma once

#include <string>

// True for an address that names a PostgreSQL database (postgresql://... or postgres://...).
[[nodiscard]] bool IsPostgresAddress(const std::string& address);
// The address with its password replaced by "***", for messages: no password is ever printed.
[[nodiscard]] std::string RedactAddress(const std::string& address);
