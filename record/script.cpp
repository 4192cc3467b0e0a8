// Matching the candidate's operations to the recorded ones.
#include "record/script.h"

#include <utility>

namespace record {

// A value holding none of the three types is null and gives nullopt, which keeps it apart from an
// empty text.
Text Shown(const Value& value) {
  if (const std::string* text = std::get_if<std::string>(&value)) return *text;
  if (const long long* number = std::get_if<long long>(&value)) return std::to_string(*number);
  if (const bool* flag = std::get_if<bool>(&value)) return std::string(*flag ? "true" : "false");
  return std::nullopt;
}

std::string Describe(Operation op, const std::vector<Value>& arguments) {
  const OperationShape& shape = ShapeOf(op);
  std::string text = std::string(shape.name) + "(";
  // Bounded by both counts, so surplus arguments are left out instead of reading past the shape's
  // names.
  for (std::size_t i = 0; i < arguments.size() && i < shape.argumentCount; ++i) {
    if (i > 0) text += ", ";
    text += shape.arguments[i].name;
    text += '=';
    text += Shown(arguments[i]).value_or("null");
  }
  return text + ")";
}

// With A, B, C recorded, a first call of C notes A and B as not called and moves next_ to 3; a
// later A then counts as not in the log, because the search never goes back.
const RecordedOperation* Script::Match(Operation op, const std::vector<Value>& arguments) {
  for (std::size_t k = next_; k < operations_.size(); ++k) {
    const RecordedOperation& recorded = operations_[k];
    if (recorded.op != op || recorded.arguments != arguments) continue;
    while (next_ < k) NotCalled(next_++);
    ++next_;
    return &recorded;
  }
  // Reached only when no remaining operation matches exactly, so a changed argument is paired with
  // the next operation alone, not with a later one of its kind.
  if (next_ < operations_.size() && operations_[next_].op == op) {
    const RecordedOperation& recorded = operations_[next_];
    Note("operation " + std::to_string(next_ + 1), Describe(op, recorded.arguments), Describe(op, arguments));
    ++next_;
    return &recorded;
  }
  ReplayDifference d = proto_;
  d.kind = ReplayDifference::Kind::kNotInLog;
  // next_ stays where it is, so the recorded operation named here can still match the candidate's
  // next call.
  d.what = next_ < operations_.size() ? "before operation " + std::to_string(next_ + 1) : "after the last operation";
  d.replayed = Describe(op, arguments);
  const Answer answer = ShapeOf(op).answer;
  d.answered = answer == Answer::kText ? "null" : answer == Answer::kNumber ? "0" : "";
  differences_.push_back(std::move(d));
  return nullptr;
}

void Script::Finish() {
  while (next_ < operations_.size()) NotCalled(next_++);
}

void Script::NotCalled(std::size_t index) {
  ReplayDifference d = proto_;
  d.kind = ReplayDifference::Kind::kNotCalled;
  // Counted from 1, as in Match: index 2 is "operation 3".
  d.what = "operation " + std::to_string(index + 1);
  d.recorded = Describe(operations_[index].op, operations_[index].arguments);
  differences_.push_back(std::move(d));
}

void Script::Note(const std::string& what, Text recorded, Text replayed) {
  // The kind is left as proto_ has it, kOutput by default.
  ReplayDifference d = proto_;
  d.what = what;
  d.recorded = std::move(recorded);
  d.replayed = std::move(replayed);
  differences_.push_back(std::move(d));
}

}  // namespace record
