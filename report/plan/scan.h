// One plain pass over a table: a statement's rows handed over one at a time, so that the program can aggregate
// a table of millions of rows in the memory of its distinct keys. Database::Scan streams them where the
// database can; elsewhere its rows come whole from QueryFormula first.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "accountset/database.h"

// What a scan's rows go to: false from it stops the scan (ScanTable then answers false with *error empty).
using RowSink = std::function<bool(const Row& row)>;

// Runs `sql` (a plain select of a formula's kind, without parameters) on `database` and hands each of its rows
// to `each`, in the database's order. False with *error set when the statement fails (lastFailure() tells
// why), or with *error empty when `each` stopped it; *blob set when a value was a blob.
bool ScanTable(Database* database, std::string_view sql, const RowSink& each, bool* blob, std::string* error);
