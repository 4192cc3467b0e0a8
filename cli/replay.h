// Replaying a recorder's log (record/: libvornix-record.so, vornix-record.dll) against a build of the library:
// every recorded call is made again with the same request, report context and client members, against a
// scripted client whose operations answer from the log in order, and everything that came back is compared
// byte for byte with what came back when it was recorded. All texts here are GBK bytes.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "report/library.h"

// A log that cannot be read: the line (1-based) and what is wrong with it.
struct LogError : std::runtime_error {
  LogError(std::size_t lineNumber, const std::string& message)
      : std::runtime_error("line " + std::to_string(lineNumber) + ": " + message), line(lineNumber) {}
  std::size_t line;
};

// One way a replayed call differs from its recording: `what` names the output ("result", "sql", "trace",
// "client_code", "code", "SetCaSQL sees sql", an operation) and the two texts are what the recording and the
// replay have there (nullopt: a null text, or nothing at all).
struct ReplayDifference {
  std::size_t line = 0;  // of the call in the log
  std::string entry;     // WLCBJE_SQLMode
  std::string formula;   // the call's formula (request), GBK
  std::string what;
  std::optional<std::string> recorded, replayed;
};

// The calls of one entry point.
struct ReplayTally {
  std::string entry, family, mode;
  std::size_t calls = 0, identical = 0, different = 0;
};

struct ReplayOutcome {
  std::vector<ReplayTally> tallies;  // in the entry points' order, only those called
  std::vector<ReplayDifference> differences;
  std::size_t calls = 0, different = 0;
};

// Reads every line of `log` as a replay would, without calling anything: the number of recorded calls, or
// LogError at the first line that cannot be replayed (a cut line, bad hex, an unknown entry point, a missing
// field, a header of a format this replay does not read).
[[nodiscard]] std::size_t CheckLog(std::istream& log);

// Replays every call of `log` (checked by CheckLog) against `library`; `progress` (may be empty) is told after
// each call. Throws std::runtime_error when the library lacks an entry point the log calls.
[[nodiscard]] ReplayOutcome ReplayLog(std::istream& log, Library& library,
                                      const std::function<void(std::size_t done)>& progress);

// The offset of the first byte in which `a` and `b` differ (the shorter one's length when one begins the other),
// or nullopt when they are equal. Example: FirstDifferingByte("abc", "abd") == 2.
[[nodiscard]] std::optional<std::size_t> FirstDifferingByte(const std::optional<std::string>& a,
                                                            const std::optional<std::string>& b);
