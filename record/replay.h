// Replaying a recorder's log against a build of the library: every recorded call is made again with the same
// request, report context and client members, against a scripted host whose operations answer from the log,
// and everything that came back is compared byte for byte with what came back when it was recorded. Written on
// the public header alone; the candidate's entry points come from the caller. All texts here are GBK bytes.
#pragma once

#include <vornix/vornix.h>

#include <cstddef>
#include <functional>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "record/logreader.h"

namespace record {

// One way a replayed call differs from its recording.
struct ReplayDifference {
  enum class Kind {
    kOutput,     // `what` ("result", "sql", "SetCaSQL sees sql", "operation 3": its arguments) differs
    kNotCalled,  // the recorded operation `what` ("operation 3", described in `recorded`) was not called
    kNotInLog,   // the operation described in `replayed` is not in the log; `what` says where it came
  };
  Kind kind = Kind::kOutput;
  std::size_t line = 0;  // of the call in the log
  std::string entry;     // WLCBJE_SQLMode
  std::string formula;   // the call's formula (request), GBK
  std::string what;
  std::optional<std::string> recorded, replayed;  // nullopt: a null text, or nothing at all
  std::string answered;  // kNotInLog: what the scripted host answered ("null", "0"), empty for no answer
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

// The candidate's entry point FAMILY_SUFFIX, or null when it does not export it.
using FindEntry = std::function<VornixEntry(std::string_view family, std::string_view suffix)>;

// The candidate lacks an entry point the log calls.
struct MissingEntry : std::runtime_error {
  explicit MissingEntry(const std::string& name) : std::runtime_error("the library does not export " + name) {}
};

// Reads every line of `log` as a replay would, without calling anything: the number of recorded calls, or
// LogError at the first line that cannot be replayed.
[[nodiscard]] std::size_t CheckLog(std::istream& log);

// Replays every call of `log` (checked by CheckLog) against the entry points `find` gives; `progress` (may be
// empty) is told after each call. MissingEntry when the candidate lacks an entry point the log calls.
[[nodiscard]] ReplayOutcome ReplayLog(std::istream& log, const FindEntry& find,
                                      const std::function<void(std::size_t done)>& progress);

// The offset of the first byte in which `a` and `b` differ (the shorter one's length when one begins the other),
// or nullopt when they are equal. Example: FirstDifferingByte("abc", "abd") == 2.
[[nodiscard]] std::optional<std::size_t> FirstDifferingByte(const std::optional<std::string>& a,
                                                            const std::optional<std::string>& b);

}  // namespace record
