// The recorded operations of one call, as the scripted host answers the candidate's operations from them. Each
// operation the candidate makes is matched to the next recorded one of the same kind and arguments: the
// recorded ones it passes over were not called, one it makes that the log lacks is told as such, and the
// script stays in step after either, so that the differences after a divergence are real ones.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "record/logreader.h"
#include "record/replay.h"

namespace record {

class Script {
 public:
  // `proto`: the line, entry and formula every difference of the call names.
  Script(const std::vector<RecordedOperation>& operations, ReplayDifference proto,
         std::vector<ReplayDifference>& differences)
      : operations_(operations), proto_(std::move(proto)), differences_(differences) {}

  // The recorded operation that answers the candidate's `op` with `arguments`, in the order of its table entry:
  // - the next one of the same kind and arguments; those before it were not called (noted);
  // - else the next recorded one, when it is of the same kind: its arguments differ (noted), it answers, so
  //   that the rest stays in step;
  // - else none: the log lacks the operation (noted); the host answers null or 0.
  [[nodiscard]] const RecordedOperation* Match(Operation op, const std::vector<Value>& arguments);

  // The recorded operations the candidate never reached, noted as not called.
  void Finish();

  // A difference of kind kOutput.
  void Note(const std::string& what, Text recorded, Text replayed);

 private:
  void NotCalled(std::size_t index);

  const std::vector<RecordedOperation>& operations_;
  std::size_t next_ = 0;  // the first recorded operation not yet answered or passed over
  ReplayDifference proto_;
  std::vector<ReplayDifference>& differences_;
};

// "GetLsCfg(key=BB_JEDW, default=)": an operation and its arguments as their bytes, null as "null".
[[nodiscard]] std::string Describe(Operation op, const std::vector<Value>& arguments);

// What a value reads as in a difference: a text's bytes (nullopt for null), a number in decimal, true or false.
[[nodiscard]] Text Shown(const Value& value);

}  // namespace record
