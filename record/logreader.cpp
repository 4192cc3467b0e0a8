// Reading the recorder's lines with nlohmann-json, every field by its entry in the log's table. A line is read
// whole and checked before anything of it is used, so that a replay never stops halfway through a call.
#include "record/logreader.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

namespace record {

namespace {

using Json = nlohmann::json;

// Takes both cases of letter, so 'c' and 'C' both give 12. The -1 for any other character is what
// Unhex tests for as a negative digit.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of a hex text; nullopt when it is no hex text (odd length, another character, a NUL byte).
std::optional<std::string> Unhex(std::string_view hex) {
  // Checked first, so that hex[2 * i + 1] below stays within the text for each byte.
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes(hex.size() / 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexDigit(hex[2 * i]), low = HexDigit(hex[2 * i + 1]);
    // A NUL is refused because a text goes back into a record as a const char*, where a NUL inside
    // it would end it early.
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
    // "c4" gives 12 * 16 + 4 = 196; the cast keeps that byte even where char is signed.
    bytes[i] = static_cast<char>(high * 16 + low);
  }
  return bytes;
}

// The way back from TextOf: a null text becomes the empty alternative of Value, not an empty
// string.
Value ValueOf(const Text& text) { return text ? Value(*text) : Value(); }

// The index of `name` among the `names` of a table; N when it is none of them.
template <typename Entry, std::size_t N>
std::size_t IndexOf(const Entry (&table)[N], std::string_view name, std::size_t from = 0) {
  // The index returned counts from the start of the table, not from `from`. With from =
  // kFirstWritten in kClient, "sql" gives 7, while "year" (index 1) is passed over and gives N.
  for (std::size_t i = from; i < N; ++i) {
    if (name == table[i].name) return i;
  }
  return N;
}

// One line's checks, each failing with the line's number.
class Check {
 public:
  explicit Check(std::size_t line) : line_(line) {}

  // Being noreturn, it lets callers go on as if their check held: Read dereferences its optional
  // right after it.
  [[noreturn]] void Fail(const std::string& message) const { throw LogError(line_, message); }

  // Returns a reference into the parsed line, so it must not outlive the Json that Next holds. A
  // member that is present but null counts as found; whether null is allowed is for the caller to
  // decide.
  const Json& Field(const Json& object, const char* key, const std::string& where) const {
    const auto it = object.find(key);
    if (it == object.end()) Fail(std::string("missing field \"") + key + "\" in " + where);
    return *it;
  }

  void Object(const Json& value, const std::string& where) const {
    if (!value.is_object()) Fail(where + " is not an object");
  }

  // `value` as a field of `kind`; `what` names it in the message. Texts may be null, other kinds not.
  Value Read(const Json& value, Kind kind, const std::string& what) const {
    switch (kind) {
      case Kind::kText: {
        // Null gives the empty Value, which stays distinct from "", a text of no bytes.
        if (value.is_null()) return {};
        std::optional<std::string> bytes;
        // The type is tested before get_ref, which would throw the library's own exception on a
        // non-string. A wrong type and bad hex both leave `bytes` empty and share one message.
        if (value.is_string()) bytes = Unhex(value.get_ref<const std::string&>());
        if (!bytes) Fail("bad hex in " + what);
        return std::move(*bytes);
      }
      case Kind::kNumber:
        // The library keeps non-negative integers as unsigned, and 9223372036854775808 would turn
        // negative in a long long, so anything above the signed maximum is refused. 1.0 is refused
        // too, being a floating-point number in JSON.
        if (!value.is_number_integer() ||
            (value.is_number_unsigned() && value.get<unsigned long long>() > std::numeric_limits<long long>::max())) {
          Fail(what + " is not a number");
        }
        return value.get<long long>();
      case Kind::kFlag:
        if (!value.is_boolean()) Fail(what + " is not true or false");
        return value.get<bool>();
      case Kind::kName:
        if (!value.is_string()) Fail(what + " is not a name");
        return value.get<std::string>();
    }
    return {};
  }

  // The fields of `table` in `object` (required: not null), in the table's order.
  template <typename R, std::size_t N>
  std::vector<Value> Part(const Json& object, const record::Field<R> (&table)[N], const std::string& where) const {
    Object(object, where);
    std::vector<Value> values;
    values.reserve(N);
    for (const record::Field<R>& f : table) {
      // A missing field fails, so values[i] is always the field of table[i]. ReadCall relies on
      // this when it indexes the client's values by kFirstWritten.
      values.push_back(Read(Field(object, f.name, where), f.kind, where + "." + f.name));
    }
    const auto named = [&table](std::string_view key) { return IndexOf(table, key) < N; };
    // All N names were found above and an object holds each key once, so a size of N leaves no
    // room for a stranger. The slower walk is needed only to name the odd field.
    if (object.size() != N) OnlyKnown(object, named, where);
    return values;
  }

  // Every member of `object` is one `known` names.
  template <typename Known>
  void OnlyKnown(const Json& object, Known known, const std::string& where) const {
    for (const auto& [key, value] : object.items()) {
      if (!known(std::string_view(key))) Fail(where + " has a field this replay does not know: \"" + key + "\"");
    }
  }

  // A part of the call that may be null.
  template <typename R, std::size_t N>
  std::optional<std::vector<Value>> OptionalPart(const Json& call, const char* key,
                                                 const record::Field<R> (&table)[N]) const {
    // The key has to be there even for a null object: null is a recorded fact, a missing key an
    // incomplete line.
    const Json& part = Field(call, key, "the call");
    if (part.is_null()) return std::nullopt;
    return Part(part, table, key);
  }

 private:
  std::size_t line_;
};

std::optional<EntryIndex> EntryNamed(std::string_view name) {
  for (int i = 0; i < kEntryCount; ++i) {
    if (name == EntryName(static_cast<EntryIndex>(i))) return static_cast<EntryIndex>(i);
  }
  return std::nullopt;
}

// The written texts as the line last gave them, while it is read: the client's before the call, then each
// operation's "seen" and "set" in turn.
struct Known {
  // Tells a call without a client from one whose three texts are all null; `texts` looks the same
  // in both cases.
  bool client = false;
  WrittenTexts texts;
};

// Only the keys present change `known`; a text left out keeps its last value. So {"sql":"41"} sets
// texts[1] to "A" and leaves client_code and trace as they were.
void ReadSeen(const Check& check, const Json& seen, Known& known, const std::string& where) {
  check.Object(seen, where);
  if (!known.client) check.Fail(where + ": the call has no client");
  for (const auto& [key, value] : seen.items()) {
    // The search starts at the written texts, so "year" is refused although kClient has it.
    // Subtracting kFirstWritten turns the table's index into that of `texts`: sql is 7 - 6 = 1.
    const std::size_t field = IndexOf(kClient, key, kFirstWritten);
    if (field == kClientFieldCount) check.Fail(where + " names no text the library writes: \"" + key + "\"");
    known.texts[field - kFirstWritten] = TextOf(check.Read(value, Kind::kText, where + "." + key));
  }
}

// Needs the call's client and result to be read already, since a change to an object the call did
// not have is refused.
std::vector<Change> ReadSet(const Check& check, const Json& set, const RecordedCall& call, Known& known,
                            const std::string& where) {
  check.Object(set, where);
  std::vector<Change> changes;
  for (const auto& [key, value] : set.items()) {
    Change c;
    c.field = IndexOf(kClient, key);
    // The client's names are tried first, then the result's; the two tables share no name.
    // "counter" is not in kClient and so becomes index 0 of kResult. Without a client, even "sql"
    // goes to the second search and fails there.
    if (c.field == kClientFieldCount || !call.client) {
      c.ofResult = true;
      c.field = IndexOf(kResult, key);
      if (c.field == kResultFieldCount || !call.result) {
        check.Fail(where + " names no member of the call's objects: \"" + key + "\"");
      }
    }
    const Kind kind = c.ofResult ? kResult[c.field].kind : kClient[c.field].kind;
    c.value = check.Read(value, kind, where + "." + key);
    // A text the host changed becomes the last known value, so that a later "seen" or "out" that
    // omits it gets the host's text and not the older one.
    if (!c.ofResult && c.field >= kFirstWritten) known.texts[c.field - kFirstWritten] = TextOf(c.value);
    changes.push_back(std::move(c));
  }
  return changes;
}

RecordedOperation ReadOperation(const Check& check, const Json& op, std::size_t index, const RecordedCall& call,
                                Known& known) {
  const std::string where = "operation " + std::to_string(index + 1);
  check.Object(op, where);
  const Json& name = check.Field(op, kOperationKey, where);
  // A name that is not a string ends up as kOperationCount, like an unknown one, and fails with
  // the same message.
  const std::size_t found =
      name.is_string() ? IndexOf(kOperations, name.get_ref<const std::string&>()) : kOperationCount;
  if (found == kOperationCount) check.Fail(where + " is no operation of the host's objects");
  RecordedOperation r;
  // The index can be cast because the enumeration follows the order of kOperations, as ShapeOf
  // also assumes.
  r.op = static_cast<Operation>(found);
  const OperationShape& shape = kOperations[found];
  for (std::size_t i = 0; i < shape.argumentCount; ++i) {
    const Argument& a = shape.arguments[i];
    // Read in the table's order whatever the order in the line, so a replay can take the arguments
    // by position.
    r.arguments.push_back(check.Read(check.Field(op, a.name, where), a.kind, where + "." + a.name));
  }
  if (shape.answer != Answer::kNone) {
    const Kind kind = shape.answer == Answer::kNumber ? Kind::kNumber : Kind::kText;
    r.answer = check.Read(check.Field(op, kAnswerKey, where), kind, where + "." + kAnswerKey);
  }
  const auto isArgument = [&shape](std::string_view key) {
    for (std::size_t i = 0; i < shape.argumentCount; ++i) {
      if (key == shape.arguments[i].name) return true;
    }
    return false;
  };
  // The Json object iterates by sorted key, so "seen" comes before "set" wherever they stand in
  // the line. That order matters: `seen` must be copied before the host's own changes reach
  // `known`.
  for (const auto& [key, value] : op.items()) {
    if (key == kOperationKey || key == kAnswerKey || isArgument(key)) continue;
    if (shape.seen && key == kSeenKey) {
      ReadSeen(check, value, known, where + "." + kSeenKey);
      // Copied after the merge, so all three texts are there even when the line gave one.
      r.seen = known.texts;
    } else if (key == kSetKey) {
      r.set = ReadSet(check, value, call, known, where + "." + kSetKey);
    } else {
      check.Fail(where + " has a field this replay does not know: \"" + key + "\"");
    }
  }
  return r;
}

// "out": what it holds, and the written texts it leaves out as the line last gave them.
Outcome ReadOut(const Check& check, const Json& out, const Known& known) {
  check.Object(out, "out");
  // The code is the one member required here; the others are present only when the call has them.
  check.Field(out, kOut[kOutCode].name, "out");
  Outcome outcome;
  for (const auto& [key, value] : out.items()) {
    const std::size_t field = IndexOf(kOut, key);
    if (field == kOutFieldCount) check.Fail("out has a field this replay does not know: \"" + key + "\"");
    outcome[field] = check.Read(value, kOut[field].kind, "out." + key);
  }
  if (known.client) {
    for (std::size_t i = 0; i < kWrittenTexts; ++i) {
      // Fills only what "out" left out; a text given as null is a value and stays null. With
      // {"code":0} and a last known sql of "A", the outcome's sql becomes "A". The static_asserts
      // on kOut keep the offset i the same in both orders.
      if (!outcome[kOutClientCode + i]) outcome[kOutClientCode + i] = ValueOf(known.texts[i]);
    }
  }
  return outcome;
}

// Given to OnlyKnown as the test, it lets nothing but an empty object pass.
bool NoField(std::string_view) { return false; }

// Needs r.entry to be set, since the entry's kind picks the table and the parts that are read.
void ReadRequest(const Check& check, const Json& call, RecordedCall& r) {
  const Json& request = check.Field(call, kRequestKey, "the call");
  r.request = !request.is_null();
  // With a null request the client, report and result stay nullopt, and their keys are not looked
  // at.
  if (!r.request) return;
  switch (SuffixOf(r.entry)) {
    case Suffix::kGetType: {
      check.Object(request, kRequestKey);
      const Json& flags = check.Field(request, kTypeFlags, kRequestKey);
      // Null is taken here, before Read, which refuses it for a number: it stands for a null
      // pointer handed to GetType.
      r.requestFields.push_back(flags.is_null() ? Value() : check.Read(flags, Kind::kNumber, "request.flags"));
      const auto flagsOnly = [](std::string_view key) { return key == kTypeFlags; };
      check.OnlyKnown(request, flagsOnly, kRequestKey);
      return;
    }
    case Suffix::kStorageMode:
    case Suffix::kUserMode:
      r.requestFields = check.Part(request, kModeRequest, kRequestKey);
      r.client = check.OptionalPart(call, kClientKey, kClient);
      r.report = check.OptionalPart(call, kReportKey, kReport);
      return;
    case Suffix::kSQLMode:
      r.requestFields = check.Part(request, kSqlRequest, kRequestKey);
      r.client = check.OptionalPart(call, kClientKey, kClient);
      return;
    case Suffix::kCalculate:
      r.requestFields = check.Part(request, kCalcRequest, kRequestKey);
      r.client = check.OptionalPart(call, kClientKey, kClient);
      r.report = check.OptionalPart(call, kReportKey, kReport);
      r.result = check.OptionalPart(call, kResultKey, kResult);
      return;
    case Suffix::kIFInit:
    case Suffix::kIFExit:
      check.Object(request, kRequestKey);
      check.OnlyKnown(request, NoField, kRequestKey);  // a pointer the library does not read
      return;
  }
}

// The steps build on one another: the entry picks the request's table, the request brings the
// client, the client's texts seed `known`, the operations update it in turn, and "out" takes what
// is left in it.
RecordedCall ReadCall(const Check& check, const Json& call, std::size_t number) {
  RecordedCall r;
  r.line = number;
  const Json& name = check.Field(call, kEntryKey, "the call");
  const auto entry = name.is_string() ? EntryNamed(name.get_ref<const std::string&>()) : std::nullopt;
  // dump() shows the name as JSON, so that a number or null in its place can be reported as well.
  if (!entry) check.Fail("unknown entry point " + name.dump());
  r.entry = *entry;
  ReadRequest(check, call, r);

  Known known;
  if (r.client) {
    known.client = true;
    for (std::size_t i = 0; i < kWrittenTexts; ++i) known.texts[i] = TextOf((*r.client)[kFirstWritten + i]);
  }
  const Json& ops = check.Field(call, kOperationsKey, "the call");
  if (!ops.is_array()) check.Fail("ops is not a list");
  // Must run in the list's order, because each operation starts from the texts the one before it
  // left in `known`.
  for (std::size_t i = 0; i < ops.size(); ++i) r.operations.push_back(ReadOperation(check, ops[i], i, r, known));
  r.out = ReadOut(check, check.Field(call, kOutKey, "the call"), known);
  return r;
}

void ReadHeader(const Check& check, const Json& header) {
  const auto format = header.find(kFormatKey);
  if (format == header.end()) return;  // format 1
  // The type is tested first, since get would throw the library's own exception on a string.
  // Formats 1 and 2 pass; 3 is refused.
  if (!(format->is_number_integer() && format->get<long long>() >= kOldestLogFormat &&
        format->get<long long>() <= kLogFormat)) {
    check.Fail("a log of format " + format->dump() + ", which this replay does not read (it reads formats " +
               std::to_string(kOldestLogFormat) + " to " + std::to_string(kLogFormat) + ")");
  }
}

}  // namespace

Text TextOf(const Value& value) {
  // get_if gives null for another alternative where std::get would throw, so any Value may be
  // passed in.
  if (const std::string* text = std::get_if<std::string>(&value)) return *text;
  return std::nullopt;
}

long long NumberOf(const Value& value) {
  const long long* number = std::get_if<long long>(&value);
  return number != nullptr ? *number : 0;
}

bool FlagOf(const Value& value) {
  const bool* flag = std::get_if<bool>(&value);
  return flag != nullptr && *flag;
}

bool LogReader::Next(LogLine& line) {
  while (std::getline(log_, text_)) {
    // Counted before blank lines are skipped, so that the number in an error is the line's place
    // in the file.
    ++number_;
    // getline takes off only the newline and leaves the carriage return of a CRLF end.
    if (!text_.empty() && text_.back() == '\r') text_.pop_back();
    if (text_.find_first_not_of(" \t") == std::string::npos) continue;
    const Check check(number_);
    // With exceptions off, a syntax error gives a discarded value, which becomes a LogError with
    // the line's number instead of the library's exception.
    const Json json = Json::parse(text_, nullptr, false);
    if (json.is_discarded()) check.Fail("not a whole JSON object (a cut line?)");
    if (!json.is_object()) check.Fail("not a JSON object");
    // The key alone decides. For a header line.call is left as it was, so the caller must look at
    // line.header first.
    line.header = json.contains(kHeaderKey);
    if (line.header) {
      ReadHeader(check, json);
    } else {
      line.call = ReadCall(check, json, number_);
    }
    return true;
  }
  return false;
}

}  // namespace record
