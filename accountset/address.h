// Account-set addresses as the user gives them (--db, --account-set CODE=DB): an SQLite file, or a PostgreSQL
// database. Nothing prints an address but through RedactAddress, nor libpq's message about one but through
// RedactConnectionError.
#pragma once

#include <string>

// True for an address that names a PostgreSQL database: a URI (postgresql://... or postgres://...), or libpq's
// key/value form, whose first key is one of libpq's own ("host=db port=5432 dbname=account"). Anything else is
// an SQLite file name ("demo.db", "a=b.db").
[[nodiscard]] bool IsPostgresAddress(const std::string& address);

// The address for messages, with every password replaced by "***"; the rest as libpq reads it
// ("postgresql://report:***@db/account"). An address that may hold a password where libpq does not read one
// exactly is hidden whole ("postgresql://(address hidden)").
[[nodiscard]] std::string RedactAddress(const std::string& address);

// libpq's `message` about `address`, for printing: the message itself when libpq reads the address as it is
// written (its messages then quote nothing of a password), else a text that says why it is not shown.
[[nodiscard]] std::string RedactConnectionError(const std::string& address, const std::string& message);
