// Writing the log's fields by their kinds.
#include "record/logwriter.h"

namespace record {

// Only the member of `value` that belongs to `kind` is read; texts and names share `text`.
void WriteValue(Line& line, const char* name, Kind kind, const FieldValue& value) {
  switch (kind) {
    case Kind::kText: line.Text(name, value.text); break;
    case Kind::kNumber: line.Int(name, value.number); break;
    case Kind::kFlag: line.Bool(name, value.flag); break;
    case Kind::kName: line.Name(name, value.text); break;
  }
}

// `arguments` must hold argumentCount values in the table's order; with a count of 0 it is not
// read. The object is left open for the "seen", answer and "set" that may follow, so the caller
// has to end it.
void BeginOperation(Line& line, Operation op, const FieldValue* arguments) {
  const OperationShape& shape = ShapeOf(op);
  line.Begin();
  line.Name(kOperationKey, shape.name);
  for (std::size_t i = 0; i < shape.argumentCount; ++i) {
    WriteValue(line, shape.arguments[i].name, shape.arguments[i].kind, arguments[i]);
  }
}

// ReadOperation demands the answer key for each operation whose shape has an answer, so a null
// text must be written too.
void WriteAnswer(Line& line, Operation op, const FieldValue& answer) {
  switch (ShapeOf(op).answer) {
    case Answer::kNone: break;
    case Answer::kNumber: line.Int(kAnswerKey, answer.number); break;
    case Answer::kText: line.Text(kAnswerKey, answer.text); break;
  }
}

void WriteHeader(Line& line, const char* version, const std::string& target) {
  line.Begin();
  line.Name(kHeaderKey, version);
  line.Int(kFormatKey, kLogFormat);
  line.Escaped(kTargetKey, target);
  line.End();
}

}  // namespace record
