// The writer's side of the log's table (logformat.h): a part of a call's line, an operation, the header, each
// written from the table that names its fields. Nothing here throws: the line marks itself broken instead.
#pragma once

#include <cstddef>
#include <string>

#include "record/line.h"
#include "record/logformat.h"

namespace record {

// `name`: `value` as its kind writes it.
void WriteValue(Line& line, const char* name, Kind kind, const FieldValue& value);

// The fields [From, To) of `table`, read from `record`.
template <const auto& table, std::size_t From = 0, std::size_t To = std::size(table), typename R>
void WriteFields(Line& line, const R& record) {
  ForEachField<table, From, To>([&](auto i) { WriteValue(line, table[i].name, table[i].kind, table[i].get(record)); });
}

// Opens an operation's object with its name and its ShapeOf(op).argumentCount `arguments`, in the order and
// kinds of its table entry.
void BeginOperation(Line& line, Operation op, const FieldValue* arguments);
template <Operation op, typename... Values>
void BeginOperation(Line& line, const Values&... arguments) {
  static_assert(sizeof...(Values) == ShapeOf(op).argumentCount, "the operation's arguments as its table names them");
  const FieldValue values[] = {FieldValue(arguments)..., FieldValue{}};  // one more: never an empty array
  BeginOperation(line, op, values);
}
// The host's answer to `op`, of the kind its entry says.
void WriteAnswer(Line& line, Operation op, const FieldValue& answer);

// The header line of a recorder starting on a log: its version, the format and the library it forwards to.
void WriteHeader(Line& line, const char* version, const std::string& target);

}  // namespace record
