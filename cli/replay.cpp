// The replay: each log line read into the records and objects it describes, the call made against the library
// with a scripted client, and what comes back compared with what was recorded. The log's format is the
// recorder's (record/recording.cpp): one JSON object a line, every text the hex of its bytes, null for null.
// From format 2 on (the header's "format"; none: 1) an operation's "seen" and the call's "out" leave out a text
// the library writes when the line already holds that text for it: the last value the line gave it stands.
#include "cli/replay.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "boundary/records.h"
#include "report/dataclient.h"
#include "report/family.h"
#include "host/appclient.h"
#include "host/reportcontext.h"
#include "host/resultobject.h"
#include "material/family_list.h"

namespace {

using Json = nlohmann::json;
using Text = std::optional<std::string>;

// ---- Texts as the log writes them ----------------------------------------------------------------------------

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of a hex text; nullopt when it is no hex text (odd length, another character, a NUL byte).
std::optional<std::string> Unhex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes(hex.size() / 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexDigit(hex[2 * i]), low = HexDigit(hex[2 * i + 1]);
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
    bytes[i] = static_cast<char>(high * 16 + low);
  }
  return bytes;
}

// A text value of the log (already checked): null or its bytes.
Text TextOf(const Json& value) {
  if (value.is_null()) return std::nullopt;
  return Unhex(value.get_ref<const std::string&>());
}

Json HexOf(const char* text) {
  if (text == nullptr) return nullptr;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * std::strlen(text));
  for (const char* p = text; *p != '\0'; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// A text the library frees or replaces: from malloc, as the library allocates on Linux.
char* SharedCopy(const Text& text) {
  if (!text || text->empty()) return nullptr;
  char* p = static_cast<char*>(std::malloc(text->size() + 1));
  if (p == nullptr) throw std::bad_alloc();
  std::memcpy(p, text->c_str(), text->size() + 1);
  return p;
}

const char* PointerOf(const Text& text) { return text ? text->c_str() : nullptr; }

// ---- The entry points and what their lines hold ----------------------------------------------------------

enum class Kind { kPlain, kType, kMode, kSql, kCalc };

struct Entry {
  std::string name, family, mode;
  Kind kind;
};

Kind KindOfMode(std::string_view mode) {
  if (mode == "GetType") return Kind::kType;
  if (mode == "StorageMode" || mode == "UserMode") return Kind::kMode;
  if (mode == "SQLMode") return Kind::kSql;
  if (mode == "Calculate") return Kind::kCalc;
  return Kind::kPlain;
}

const std::vector<Entry>& Entries() {
#define VORNIX_REPLAY_SUFFIX(suffix) #suffix,
  static const char* const kSuffixes[] = {VORNIX_ENTRY_SUFFIXES(VORNIX_REPLAY_SUFFIX)};
#undef VORNIX_REPLAY_SUFFIX
  static const std::vector<Entry> entries = [] {
    std::vector<Entry> all;
    for (std::string_view family : kFamilies) {
      for (const char* suffix : kSuffixes) {
        all.push_back({std::string(family) + "_" + suffix, std::string(family), suffix, KindOfMode(suffix)});
      }
    }
    return all;
  }();
  return entries;
}

std::optional<std::size_t> EntryNamed(std::string_view name) {
  const std::vector<Entry>& all = Entries();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].name == name) return i;
  }
  return std::nullopt;
}

// The fields of each part of a line: texts (hex or null), numbers and flags.
struct Fields {
  std::vector<const char*> texts, ints, bools;
};
const Fields kModeRequest{{"call", "report_date", "report_aux"}, {}, {"host_aux", "result_buffer"}};
const Fields kSqlRequest{{"call", "report_aux", "report_date", "def_unit", "extra1", "date_kind", "extra2"}, {"flags"}, {}};
const Fields kCalcRequest{{"formula", "further"}, {"flags"}, {}};
const Fields kClient{{"year", "login", "module", "unit_code", "unit_name", "client_code", "sql", "trace"}, {"periods"}, {}};
const Fields kReport{{"report_date", "report_aux", "date_kind", "def_unit", "unit_name", "dept", "name12", "category",
                      "category_name", "amount_unit", "amount_unit_name"},
                     {"unit_kind"},
                     {}};
const Fields kResult{{}, {"counter", "status"}, {"data_set"}};
// The client's texts the library writes, which the host sees at the bracket's operations and gets back.
constexpr const char* kWritten[] = {"client_code", "sql", "trace"};

// The formats of the log this replay reads: 1, and 2, which leaves out the written texts the line holds already.
constexpr int kNewestFormat = 2;

// The operations a library calls on the host's objects; those with an answer say which kind.
enum class Answer { kNone, kInt, kText };
const std::map<std::string, Answer, std::less<>> kOperations = {
    {"SetMulTyDB", Answer::kInt},    {"GetSysDate", Answer::kText},     {"GetLsCfg", Answer::kText},
    {"GetLsCfgForYear", Answer::kText}, {"PrepareCaSQL", Answer::kNone}, {"SetCaSQL", Answer::kNone},
    {"SetActive", Answer::kNone},    {"SetRemoteServer", Answer::kNone}, {"SetProviderName", Answer::kNone},
    {"IniResult", Answer::kInt},
};

// ---- Reading a line ----------------------------------------------------------------------------------------

class LineCheck {
 public:
  explicit LineCheck(std::size_t line) : line_(line) {}

  [[noreturn]] void Fail(const std::string& message) const { throw LogError(line_, message); }

  const Json& Field(const Json& object, const char* key, const char* where) const {
    const auto it = object.find(key);
    if (it == object.end()) Fail(std::string("missing field \"") + key + "\" in " + where);
    return *it;
  }

  void Hex(const Json& value, const std::string& what) const {
    if (value.is_null()) return;
    if (!value.is_string() || !Unhex(value.get_ref<const std::string&>())) Fail("bad hex in " + what);
  }

  // `object` (required: not null) holds the fields of `fields`.
  void Part(const Json& object, const Fields& fields, const char* where) const {
    if (!object.is_object()) Fail(std::string(where) + " is not an object");
    for (const char* key : fields.texts) Hex(Field(object, key, where), std::string(where) + "." + key);
    for (const char* key : fields.ints) {
      if (!Field(object, key, where).is_number_integer()) Fail(std::string(where) + "." + key + " is not a number");
    }
    for (const char* key : fields.bools) {
      if (!Field(object, key, where).is_boolean()) Fail(std::string(where) + "." + key + " is not true or false");
    }
  }

  // A part that may be null.
  void OptionalPart(const Json& call, const char* key, const Fields& fields) const {
    const Json& part = Field(call, key, "the call");
    if (!part.is_null()) Part(part, fields, key);
  }

  // Every text of an operation or of the outputs is hex; the names of operations and servers are plain.
  void Texts(const Json& object, const std::string& where) const {
    for (const auto& [key, value] : object.items()) {
      if (key == "op" || key == "server") continue;
      if (value.is_object()) {
        Texts(value, where + "." + key);
      } else if (value.is_string() || value.is_null()) {
        Hex(value, where + "." + key);
      } else if (!value.is_number_integer() && !value.is_boolean()) {
        Fail(where + "." + key + " is neither a text nor a number");
      }
    }
  }

  void Operation(const Json& op, std::size_t index) const {
    const std::string where = "operation " + std::to_string(index + 1);
    if (!op.is_object()) Fail(where + " is not an object");
    const Json& name = Field(op, "op", where.c_str());
    const auto known = name.is_string() ? kOperations.find(name.get_ref<const std::string&>()) : kOperations.end();
    if (known == kOperations.end()) Fail(where + " is no operation of the host's objects");
    Texts(op, where);
    if (known->second != Answer::kNone) {
      const Json& answer = Field(op, "answer", where.c_str());
      if (known->second == Answer::kInt && !answer.is_number_integer()) Fail(where + ".answer is not a number");
    }
  }

 private:
  std::size_t line_;
};

// A line read: a header (a recorder starting on a log) or a call, checked for everything the replay reads.
struct LogLine {
  bool header = false;
  Json call;
  std::size_t entry = 0;
};

LogLine ReadLine(const std::string& text, std::size_t number) {
  const LineCheck check(number);
  LogLine line;
  line.call = Json::parse(text, nullptr, false);
  if (line.call.is_discarded()) check.Fail("not a whole JSON object (a cut line?)");
  if (!line.call.is_object()) check.Fail("not a JSON object");
  if (line.call.contains("vornix_record")) {
    const auto format = line.call.find("format");
    if (format != line.call.end() &&
        !(format->is_number_integer() && format->get<long long>() >= 1 && format->get<long long>() <= kNewestFormat)) {
      check.Fail("a log of format " + format->dump() + ", which this replay does not read (it reads formats 1 to " +
                 std::to_string(kNewestFormat) + ")");
    }
    line.header = true;
    return line;
  }
  const Json& call = line.call;
  const Json& name = check.Field(call, "entry", "the call");
  const auto entry = name.is_string() ? EntryNamed(name.get_ref<const std::string&>()) : std::nullopt;
  if (!entry) check.Fail("unknown entry point " + name.dump());
  line.entry = *entry;
  const Kind kind = Entries()[*entry].kind;

  const Json& request = check.Field(call, "request", "the call");
  if (!request.is_null()) {
    if (kind == Kind::kType) {
      const Json& flags = check.Field(request, "flags", "request");
      if (!flags.is_null() && !flags.is_number_unsigned()) check.Fail("request.flags is not a number");
    } else if (kind == Kind::kMode) {
      check.Part(request, kModeRequest, "request");
    } else if (kind == Kind::kSql) {
      check.Part(request, kSqlRequest, "request");
    } else if (kind == Kind::kCalc) {
      check.Part(request, kCalcRequest, "request");
    }
    if (kind == Kind::kMode || kind == Kind::kSql || kind == Kind::kCalc) check.OptionalPart(call, "client", kClient);
    if (kind == Kind::kMode || kind == Kind::kCalc) check.OptionalPart(call, "report", kReport);
    if (kind == Kind::kCalc) check.OptionalPart(call, "result", kResult);
  }
  const Json& ops = check.Field(call, "ops", "the call");
  if (!ops.is_array()) check.Fail("ops is not a list");
  for (std::size_t i = 0; i < ops.size(); ++i) check.Operation(ops[i], i);
  const Json& out = check.Field(call, "out", "the call");
  if (!out.is_object()) check.Fail("out is not an object");
  if (!check.Field(out, "code", "out").is_number_integer()) check.Fail("out.code is not a number");
  check.Texts(out, "out");
  return line;
}

// Each line of `log` that is not blank, with its number.
template <typename Each>
void ForEachLine(std::istream& log, Each each) {
  std::string text;
  std::size_t number = 0;
  while (std::getline(log, text)) {
    ++number;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.find_first_not_of(" \t") == std::string::npos) continue;
    each(ReadLine(text, number), number);
  }
}

// ---- The scripted host -------------------------------------------------------------------------------------

class ScriptedClient;
class ScriptedResult;

// The recorded operations of one call, answered in order; whatever the library calls otherwise is noted.
class Script {
 public:
  Script(const Json& ops, ReplayDifference proto, std::vector<ReplayDifference>& differences)
      : ops_(ops), proto_(std::move(proto)), differences_(differences) {}

  // `clientState`: the client's members at the call (null: no client).
  void Bind(ScriptedClient* client, ScriptedResult* result, const Json& clientState) {
    client_ = client;
    result_ = result;
    if (clientState.is_object()) {
      for (const char* key : kWritten) known_[key] = clientState[key];
    }
  }

  // The recorded operation the library's call `actual` (its name and arguments) answers from, or null when the
  // recording has none there: then noted as a difference.
  const Json* Next(const Json& actual) {
    if (next_ < ops_.size()) {
      const Json& recorded = ops_[next_];
      if (Arguments(recorded) == actual) return &ops_[next_++];
      // The same operation with other arguments still answers as recorded, so that the rest stays in step.
      const bool sameOperation = recorded["op"] == actual["op"];
      Note("operation " + std::to_string(next_ + 1), Describe(Arguments(recorded)), Describe(actual));
      if (sameOperation) return &ops_[next_++];
      return nullptr;
    }
    Note("operation " + std::to_string(next_ + 1), std::nullopt, Describe(actual));
    return nullptr;
  }

  // The texts the host sees in its client at an operation, against what it saw when recorded: each of them,
  // the one the line leaves out as the last value it gave.
  void CheckSeen(const Json* recorded, const Json& seen) {
    if (recorded == nullptr || !recorded->contains("seen")) return;
    const Json& was = (*recorded)["seen"];
    const std::string at = (*recorded)["op"].get<std::string>() + " sees ";
    for (const char* key : kWritten) {
      if (const auto it = was.find(key); it != was.end()) known_[key] = *it;
      const Json& value = known_[key];
      const Json& now = seen[key];
      if (now != value) Note(at + key, TextOf(value), TextOf(now));
    }
  }

  // The recorded outputs, with the written texts "out" leaves out as the line last gave them.
  [[nodiscard]] Json RecordedOut(const Json& out) const {
    Json whole = out;
    for (const auto& [key, value] : known_.items()) {
      if (!whole.contains(key)) whole[key] = value;
    }
    return whole;
  }

  // What the host changed in its objects during a recorded operation, done again.
  void Apply(const Json* recorded);

  const char* TextAnswer(const Json* recorded) {
    if (recorded == nullptr) return nullptr;
    answer_ = TextOf((*recorded)["answer"]);
    return PointerOf(answer_);
  }
  static int IntAnswer(const Json* recorded) { return recorded == nullptr ? 0 : (*recorded)["answer"].get<int>(); }

  // Operations recorded that the library did not call.
  void Finish() {
    for (; next_ < ops_.size(); ++next_) {
      Note("operation " + std::to_string(next_ + 1), Describe(Arguments(ops_[next_])), std::nullopt);
    }
  }

  void Note(const std::string& what, Text recorded, Text replayed) {
    ReplayDifference d = proto_;
    d.what = what;
    d.recorded = std::move(recorded);
    d.replayed = std::move(replayed);
    differences_.push_back(std::move(d));
  }

 private:
  // The operation's name and arguments: what the library chose, not what the host answered or showed.
  static Json Arguments(const Json& op) {
    Json args = op;
    args.erase("answer");
    args.erase("set");
    args.erase("seen");
    return args;
  }

  // "GetLsCfg(default=, key=BB_JEDW)": the arguments' bytes as they are.
  static std::string Describe(const Json& op) {
    std::string text = op["op"].get<std::string>() + "(";
    bool first = true;
    for (const auto& [key, value] : op.items()) {
      if (key == "op") continue;
      if (!first) text += ", ";
      first = false;
      text += key + "=";
      if (value.is_string() && key != "server") {
        text += TextOf(value).value_or("");
      } else if (value.is_null()) {
        text += "null";
      } else {
        text += value.is_string() ? value.get<std::string>() : value.dump();
      }
    }
    return text + ")";
  }

  const Json& ops_;
  std::size_t next_ = 0;
  ReplayDifference proto_;
  std::vector<ReplayDifference>& differences_;
  Text answer_;  // the last text answered, valid until the next operation
  Json known_ = Json::object();  // kWritten's texts as the line last gives them (hex or null); none without a client
  ScriptedClient* client_ = nullptr;
  ScriptedResult* result_ = nullptr;
};

// The data client as it was at the call: its members from the log, its operations from the script.
class ScriptedClient final : public TAppClient {
 public:
  ScriptedClient(Script& script, const Json& state) : script_(script) {
    std::memset(reserved0, 0, sizeof reserved0);
    std::memset(reserved1, 0, sizeof reserved1);
    std::memset(reserved2, 0, sizeof reserved2);
    std::memset(reserved3, 0, sizeof reserved3);
    std::memset(reserved4, 0, sizeof reserved4);
    std::memset(reserved5, 0, sizeof reserved5);
    nPeriodCount = state["periods"].get<std::int32_t>();
    for (const auto& [key, value] : state.items()) {
      if (key != "periods") Set(key, TextOf(value));
    }
  }
  ~ScriptedClient() {
    std::free(pszClientCode);
    std::free(pszSQL);
    std::free(pszTrace);
  }

  // A member by its name in the log.
  void Set(const std::string& key, const Text& text) {
    if (key == "client_code" || key == "sql" || key == "trace") {
      char*& member = key == "sql" ? pszSQL : key == "trace" ? pszTrace : pszClientCode;
      std::free(member);
      member = SharedCopy(text);
      return;
    }
    const auto owned = [&](Text& kept, char*& member) {
      kept = text;
      member = kept ? kept->data() : nullptr;
    };
    if (key == "year") owned(year_, pszCurrentYear);
    if (key == "login") owned(login_, pszLoginDate);
    if (key == "module") owned(module_, pszModule);
    if (key == "unit_code") owned(unitCode_, pszOwnUnitCode);
    if (key == "unit_name") owned(unitName_, pszOwnUnitName);
  }

  // What the host sees in the texts the library writes.
  [[nodiscard]] Json Seen() const {
    return Json{{"sql", HexOf(pszSQL)}, {"trace", HexOf(pszTrace)}, {"client_code", HexOf(pszClientCode)}};
  }

  int VORNIX_STDCALL SetMulTyDB(int kind, const char* accountSet, int reserved) override {
    const Json* r = script_.Next({{"op", "SetMulTyDB"}, {"kind", kind}, {"code", HexOf(accountSet)},
                                  {"reserved", reserved}});
    const int answer = Script::IntAnswer(r);
    script_.Apply(r);
    return answer;
  }
  const char* VORNIX_STDCALL GetSysDate(int kind) override {
    const Json* r = script_.Next({{"op", "GetSysDate"}, {"kind", kind}});
    const char* answer = script_.TextAnswer(r);
    script_.Apply(r);
    return answer;
  }
  const char* VORNIX_STDCALL GetLsCfg(const char* key, const char* defaultValue) override {
    const Json* r = script_.Next({{"op", "GetLsCfg"}, {"key", HexOf(key)}, {"default", HexOf(defaultValue)}});
    const char* answer = script_.TextAnswer(r);
    script_.Apply(r);
    return answer;
  }
  const char* VORNIX_STDCALL GetLsCfgForYear(const char* key, const char* defaultValue, const char* yearSuffix,
                                             int kind) override {
    const Json* r = script_.Next({{"op", "GetLsCfgForYear"}, {"key", HexOf(key)}, {"default", HexOf(defaultValue)},
                                  {"suffix", HexOf(yearSuffix)}, {"kind", kind}});
    const char* answer = script_.TextAnswer(r);
    script_.Apply(r);
    return answer;
  }
  void VORNIX_STDCALL PrepareCaSQL() override { Bracket("PrepareCaSQL"); }
  void VORNIX_STDCALL SetCaSQL() override { Bracket("SetCaSQL"); }

 private:
  void Bracket(const char* name) {
    const Json* r = script_.Next({{"op", name}});
    script_.CheckSeen(r, Seen());
    script_.Apply(r);
  }

  Script& script_;
  Text year_, login_, module_, unitCode_, unitName_;
};

class ScriptedDataSet final : public TClientDataSet {
 public:
  ScriptedDataSet(Script& script, const TAppClient* client) : script_(script), client_(client) {}

  void VORNIX_STDCALL SetActive(int active) override {
    script_.Apply(script_.Next({{"op", "SetActive"}, {"active", active}}));
  }
  void VORNIX_STDCALL SetRemoteServer(TAppClient* server) override {
    const char* which = server == nullptr ? "null" : server == client_ ? "client" : "other";
    script_.Apply(script_.Next({{"op", "SetRemoteServer"}, {"server", which}}));
  }
  void VORNIX_STDCALL SetProviderName(const char* name) override {
    script_.Apply(script_.Next({{"op", "SetProviderName"}, {"name", HexOf(name)}}));
  }

 private:
  Script& script_;
  const TAppClient* client_;
};

class ScriptedResult final : public TFuncResultObject {
 public:
  ScriptedResult(Script& script, const Json& state, const ScriptedClient* client)
      : script_(script), client_(client), dataSet_(script, client) {
    std::memset(reserved0, 0, sizeof reserved0);
    std::memset(reserved1, 0, sizeof reserved1);
    std::memset(reserved2, 0, sizeof reserved2);
    nCounter = state["counter"].get<std::int32_t>();
    bStatus = static_cast<std::uint8_t>(state["status"].get<int>());
    SetDataSet(state["data_set"].get<bool>());
  }

  void SetDataSet(bool present) { pDataSet = present ? &dataSet_ : nullptr; }

  int VORNIX_STDCALL IniResult() override {
    const Json* r = script_.Next({{"op", "IniResult"}, {"counter", nCounter}});
    if (client_ != nullptr) script_.CheckSeen(r, client_->Seen());
    const int answer = Script::IntAnswer(r);
    script_.Apply(r);
    return answer;
  }

 private:
  Script& script_;
  const ScriptedClient* client_;
  ScriptedDataSet dataSet_;
};

void Script::Apply(const Json* recorded) {
  if (recorded == nullptr || !recorded->contains("set")) return;
  for (const auto& [key, value] : (*recorded)["set"].items()) {
    if (key == "counter" && result_ != nullptr) {
      result_->nCounter = value.get<std::int32_t>();
    } else if (key == "status" && result_ != nullptr) {
      result_->bStatus = static_cast<std::uint8_t>(value.get<int>());
    } else if (key == "data_set" && result_ != nullptr) {
      result_->SetDataSet(value.get<bool>());
    } else if (key == "periods" && client_ != nullptr) {
      client_->nPeriodCount = value.get<std::int32_t>();
    } else if (client_ != nullptr && (value.is_string() || value.is_null())) {
      client_->Set(key, TextOf(value));
      if (known_.contains(key)) known_[key] = value;  // a written text the host replaced: the line's last value
    }
  }
}

// ---- One call again ----------------------------------------------------------------------------------------

// Text fields of a part of the line, kept for the call's records.
struct KeptTexts {
  std::map<std::string, Text, std::less<>> texts;
  const char* operator()(std::string_view key) const {
    const auto it = texts.find(key);
    return it == texts.end() ? nullptr : PointerOf(it->second);
  }
};

KeptTexts Keep(const Json& part) {
  KeptTexts kept;
  for (const auto& [key, value] : part.items()) {
    if (value.is_string() || value.is_null()) kept.texts[key] = TextOf(value);
  }
  return kept;
}

char* Member(const KeptTexts& kept, std::string_view key) { return const_cast<char*>(kept(key)); }

TReportContext ReportOf(const Json& state, const KeptTexts& t) {
  TReportContext report{};
  report.nUnitKind = state["unit_kind"].get<std::int32_t>();
  report.pszReportDate = Member(t, "report_date");
  report.pszReportAux = Member(t, "report_aux");
  report.pszDateKind = Member(t, "date_kind");
  report.pszDefUnitCode = Member(t, "def_unit");
  report.pszUnitName = Member(t, "unit_name");
  report.pszDeptCode = Member(t, "dept");
  report.pszKind12Name = Member(t, "name12");
  report.pszCategoryCode = Member(t, "category");
  report.pszCategoryName = Member(t, "category_name");
  report.pszAmountUnitCode = Member(t, "amount_unit");
  report.pszAmountUnitName = Member(t, "amount_unit_name");
  return report;
}

// What a value of the outputs reads as, for the difference: a text's bytes, or a number in decimal.
Text Shown(const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_string()) return TextOf(value);
  return value.dump();
}

// Replays `call`: its differences go to `differences`; true when there were none.
bool ReplayCall(const Json& call, const Entry& entry, std::size_t line, EntryPoint function,
                std::vector<ReplayDifference>& differences) {
  const std::size_t before = differences.size();
  const Json& request = call["request"];
  const Kind kind = entry.kind;
  ReplayDifference proto;
  proto.line = line;
  proto.entry = entry.name;
  if (request.is_object()) {
    const char* key = kind == Kind::kCalc ? "formula" : "call";
    if (request.contains(key)) proto.formula = TextOf(request[key]).value_or("");
  }
  Script script(call["ops"], proto, differences);

  const bool withObjects = request.is_object() && (kind == Kind::kMode || kind == Kind::kSql || kind == Kind::kCalc);
  const Json none;
  const Json& clientState = withObjects ? call["client"] : none;
  const Json& reportState = withObjects && kind != Kind::kSql ? call["report"] : none;
  const Json& resultState = withObjects && kind == Kind::kCalc ? call["result"] : none;
  std::optional<ScriptedClient> client;
  if (clientState.is_object()) client.emplace(script, clientState);
  ScriptedClient* clientPointer = client ? &*client : nullptr;
  std::optional<ScriptedResult> result;
  if (resultState.is_object()) result.emplace(script, resultState, clientPointer);
  script.Bind(clientPointer, result ? &*result : nullptr, clientState);
  const KeptTexts reportTexts = reportState.is_object() ? Keep(reportState) : KeptTexts{};
  std::optional<TReportContext> report;
  if (reportState.is_object()) report = ReportOf(reportState, reportTexts);
  const KeptTexts texts = request.is_object() ? Keep(request) : KeptTexts{};

  Json out;
  std::string buffer;
  std::uint32_t typeFlags = 0;
  std::uint32_t plainArgument = 0;
  int code = 0;
  if (request.is_null()) {
    code = function(nullptr);
  } else if (kind == Kind::kPlain) {
    code = function(&plainArgument);
  } else if (kind == Kind::kType) {
    TTypeRequest r{};
    if (!request["flags"].is_null()) {
      typeFlags = request["flags"].get<std::uint32_t>();
      r.pTypeFlags = &typeFlags;
    }
    code = function(&r);
    out["code"] = code;
    if (r.pTypeFlags != nullptr) out["flags"] = typeFlags;
  } else if (kind == Kind::kMode) {
    TModeRequest r{};
    r.pClient = clientPointer;
    r.pszCall = texts("call");
    r.pReport = report ? &*report : nullptr;
    r.pHostAux = request["host_aux"].get<bool>() ? &plainArgument : nullptr;  // kept, never read
    r.pszReportDate = texts("report_date");
    r.pszReportAux = texts("report_aux");
    if (request["result_buffer"].get<bool>()) {
      buffer.assign(kResultBufferSize, '\0');
      r.pResult = buffer.data();
    }
    code = function(&r);
    out["code"] = code;
    if (r.pResult != nullptr) out["result"] = HexOf(r.pResult);
  } else if (kind == Kind::kSql) {
    TSqlRequest r{};
    r.pClient = clientPointer;
    r.pszCall = texts("call");
    r.pszReportAux = texts("report_aux");
    r.pszReportDate = texts("report_date");
    r.pszDefUnit = texts("def_unit");
    r.pszHostExtra1 = texts("extra1");
    r.pszDateKind = texts("date_kind");
    r.pszHostExtra2 = texts("extra2");
    r.nFlags = request["flags"].get<std::uint32_t>();
    code = function(&r);
  } else {
    TCalcRequest r{};
    r.pClient = clientPointer;
    r.pszFormula = texts("formula");
    r.pReport = report ? &*report : nullptr;
    r.pResult = result ? &*result : nullptr;
    r.pszFurther = texts("further");
    r.nFlags = request["flags"].get<std::uint32_t>();
    code = function(&r);
  }
  if (!out.contains("code")) out["code"] = code;
  if (client) {
    out["sql"] = HexOf(client->pszSQL);
    out["trace"] = HexOf(client->pszTrace);
    out["client_code"] = HexOf(client->pszClientCode);
  }
  if (result) {
    out["counter"] = result->nCounter;
    out["status"] = result->bStatus;
  }
  script.Finish();

  const Json recorded = script.RecordedOut(call["out"]);
  for (const auto& [key, value] : recorded.items()) {
    const Json now = out.contains(key) ? out[key] : Json();
    if (now != value) script.Note(key, Shown(value), Shown(now));
  }
  for (const auto& [key, value] : out.items()) {
    if (!recorded.contains(key)) script.Note(key, std::nullopt, Shown(value));
  }
  return differences.size() == before;
}

}  // namespace

std::optional<std::size_t> FirstDifferingByte(const Text& a, const Text& b) {
  if (a == b) return std::nullopt;
  const std::string& x = a ? *a : std::string();
  const std::string& y = b ? *b : std::string();
  const std::size_t n = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return i;
  }
  return n;
}

std::size_t CheckLog(std::istream& log) {
  std::size_t calls = 0;
  ForEachLine(log, [&](const LogLine& line, std::size_t) {
    if (!line.header) ++calls;
  });
  return calls;
}

ReplayOutcome ReplayLog(std::istream& log, Library& library, const std::function<void(std::size_t)>& progress) {
  ReplayOutcome outcome;
  const std::vector<Entry>& entries = Entries();
  std::vector<ReplayTally> tallies(entries.size());
  std::vector<EntryPoint> functions(entries.size(), nullptr);
  bool sinceStart = false;
  ForEachLine(log, [&](const LogLine& line, std::size_t number) {
    if (line.header) {
      // A recorder starting on the log is a host process starting: the library had no function object then.
      if (sinceStart) library.Require(entries.front().family, "IFExit")(nullptr);
      sinceStart = false;
      return;
    }
    const Entry& entry = entries[line.entry];
    EntryPoint& function = functions[line.entry];
    if (function == nullptr) function = library.Require(entry.family, entry.mode);
    sinceStart = true;
    const bool same = ReplayCall(line.call, entry, number, function, outcome.differences);
    ReplayTally& tally = tallies[line.entry];
    ++tally.calls;
    ++(same ? tally.identical : tally.different);
    ++outcome.calls;
    if (!same) ++outcome.different;
    if (progress) progress(outcome.calls);
  });
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (tallies[i].calls == 0) continue;
    tallies[i].entry = entries[i].name;
    tallies[i].family = entries[i].family;
    tallies[i].mode = entries[i].mode;
    outcome.tallies.push_back(tallies[i]);
  }
  return outcome;
}
