// The reader's side of the log's table (logformat.h): each line of a recorder's log read and checked into the
// call it describes, with every value decoded (texts from their hex) and the written texts a line of format 2
// leaves out filled in from the last value the line gave them. A line that cannot be replayed is refused with
// its number; a call read here replays without another check. All texts are GBK bytes.
#pragma once

#include <array>
#include <cstddef>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "record/entries.h"
#include "record/logformat.h"

namespace record {

// A log that cannot be read: the line (1-based) and what is wrong with it.
struct LogError : std::runtime_error {
  LogError(std::size_t lineNumber, const std::string& message)
      : std::runtime_error("line " + std::to_string(lineNumber) + ": " + message), line(lineNumber) {}
  std::size_t line;
};

// A value of the log: null, a text's bytes (or a name), a number, a flag.
using Value = std::variant<std::monostate, std::string, long long, bool>;
// A text: its bytes, or nullopt for null.
using Text = std::optional<std::string>;

[[nodiscard]] Text TextOf(const Value& value);
[[nodiscard]] long long NumberOf(const Value& value);  // 0 unless a number
[[nodiscard]] bool FlagOf(const Value& value);         // false unless a flag

// The client's written texts (client_code, sql, trace) as the host saw them.
using WrittenTexts = std::array<Text, kWrittenTexts>;

// A member the host changed during an operation: of the client (kClient) or of the result object (kResult).
struct Change {
  bool ofResult = false;
  std::size_t field = 0;
  Value value;
};

struct RecordedOperation {
  Operation op = Operation::kSetMulTyDB;
  std::vector<Value> arguments;      // in the order of its table entry
  Value answer;                      // null for an operation without one
  std::optional<WrittenTexts> seen;  // whole, at an operation that shows the host the client's texts
  std::vector<Change> set;
};

// The outcome, by OutField; nullopt for what the call does not have.
using Outcome = std::array<std::optional<Value>, kOutFieldCount>;

struct RecordedCall {
  std::size_t line = 0;
  EntryIndex entry = kWLJE_IFInit;
  bool request = false;                                      // false: a null request
  std::vector<Value> requestFields;                          // by the table of the entry's kind (GetType: the flags)
  std::optional<std::vector<Value>> client, report, result;  // by kClient, kReport, kResult; nullopt: null
  std::vector<RecordedOperation> operations;
  Outcome out;
};

// A line read: a header (a recorder starting on the log) or a call.
struct LogLine {
  bool header = false;
  RecordedCall call;
};

// The lines of a log, one after the other; blank lines are skipped, CRLF line ends are taken.
class LogReader {
 public:
  explicit LogReader(std::istream& log) : log_(log) {}

  // The next line into `line`: false at the end of the log; LogError at a line that cannot be replayed (a cut
  // line, bad hex, an unknown entry point or operation, a missing field, a header of a format not read here).
  bool Next(LogLine& line);

 private:
  std::istream& log_;
  std::string text_;
  std::size_t number_ = 0;
};

}  // namespace record
