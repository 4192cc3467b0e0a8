// What a statement built from a formula may ask of a database before it is sent: its length, the length of
// each constant and number in it, and of each LIKE pattern. A formula is its author's input; the time limit
// cannot stop work a server does inside one step (SQLite runs a LIKE inside one VM step, PostgreSQL folds
// constants while planning), so such work is refused before it starts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct StatementBounds {
  // The library's statements for the demo and the generated reports are at most about 700 bytes, their
  // constants at most 12 bytes and their numbers 4 digits; an author's condition adds a few codes. These
  // defaults keep every such report a hundred times over and bound the server's work on any statement.
  std::size_t statementBytes = 64 * 1024;
  std::size_t constantBytes = 1024;  // a text constant between single quotes, its quotes left out
  std::size_t numberDigits = 64;     // a number: its digits, point and exponent
  // A LIKE pattern: SQLite's LIKE costs the pattern's length times the text's, in one step; both databases
  // get this bound (SQLite also as its own SQLITE_LIMIT_LIKE_PATTERN_LENGTH).
  std::size_t likePatternBytes = 256;
};

// Why `sql` breaks `bounds`, or nullopt when it keeps them. One pass over the text: quoted names and
// constants are skipped as wholes, a digit run inside a name is no number. Example: with the defaults, a
// statement holding '1001' and 2004 keeps them; one with a 2,000-byte constant gives "a text constant of
// 2000 bytes is longer than the limit of 1024 bytes".
[[nodiscard]] std::optional<std::string> BreaksBounds(std::string_view sql, const StatementBounds& bounds);
