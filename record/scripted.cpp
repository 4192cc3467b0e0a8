// The scripted host's members and operations.
#include "record/scripted.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace record {

namespace {

// A written text the candidate frees or replaces: from malloc, as the library allocates on Linux; the empty text
// as the host had it, not as null.
char* SharedCopy(const Text& text) {
  if (!text) return nullptr;
  // One byte more for the terminating zero, so even an empty text gets a block of its own and a
  // non-null pointer.
  char* p = static_cast<char*>(std::malloc(text->size() + 1));
  if (p == nullptr) throw std::bad_alloc();
  std::memcpy(p, text->c_str(), text->size() + 1);
  return p;
}

// A field's value as a record takes it: a text as a view of the log's bytes.
FieldValue RawOf(const Value& value) {
  // The pointer is valid only as long as the Value it was taken from is alive and unchanged.
  if (const std::string* text = std::get_if<std::string>(&value)) return TextValue(text->c_str());
  if (const long long* number = std::get_if<long long>(&value)) return NumberValue(*number);
  if (const bool* flag = std::get_if<bool>(&value)) return FlagValue(*flag);
  return {};
}

// An argument of the candidate's as the log holds it.
Value ValueOf(Kind kind, const FieldValue& raw) {
  switch (kind) {
    case Kind::kText: return raw.text != nullptr ? Value(std::string(raw.text)) : Value();
    // Unlike kText, there is no null check here: whoever builds a kName argument must pass a text.
    case Kind::kName: return std::string(raw.text);
    case Kind::kNumber: return raw.number;
    case Kind::kFlag: return raw.flag;
  }
  return {};
}

// Here i counts from the first written text, not from the first client field: 0 is field
// kFirstWritten. Null and empty stay different, so a candidate that leaves one for the other shows
// up as a difference.
Text WrittenText(const VornixClient& client, std::size_t i) {
  const char* text = kClient[kFirstWritten + i].get(client).text;
  return text != nullptr ? Text(text) : std::nullopt;
}

// These casts rest on self being the first member of a standard-layout struct. They hold only for
// objects a ScriptedHost owns.
ScriptedHost& HostOf(VornixClient* self) { return *reinterpret_cast<ScriptedClient*>(self)->host; }
ScriptedHost& HostOf(VornixDataSet* self) { return *reinterpret_cast<ScriptedDataSet*>(self)->host; }
ScriptedHost& HostOf(VornixResult* self) { return *reinterpret_cast<ScriptedResult*>(self)->host; }

// Each wrapper lists its arguments in the order of the operation's shape, since Operate reads them
// by position and takes as many as the shape counts.
int VORNIX_CALL SetMulTyDB(VornixClient* self, int kind, const char* code, int reserved) {
  const FieldValue arguments[] = {NumberValue(kind), TextValue(code), NumberValue(reserved)};
  return static_cast<int>(HostOf(self).Operate(Operation::kSetMulTyDB, arguments).number);
}
const char* VORNIX_CALL GetSysDate(VornixClient* self, int kind) {
  const FieldValue arguments[] = {NumberValue(kind)};
  // The text returned lies in the host's answer_ and is replaced by the next operation that
  // answers with a text.
  return HostOf(self).Operate(Operation::kGetSysDate, arguments).text;
}
const char* VORNIX_CALL GetLsCfg(VornixClient* self, const char* key, const char* defaultValue) {
  const FieldValue arguments[] = {TextValue(key), TextValue(defaultValue)};
  return HostOf(self).Operate(Operation::kGetLsCfg, arguments).text;
}
const char* VORNIX_CALL GetLsCfgForYear(VornixClient* self, const char* key, const char* defaultValue,
                                        const char* yearSuffix, int kind) {
  const FieldValue arguments[] = {TextValue(key), TextValue(defaultValue), TextValue(yearSuffix), NumberValue(kind)};
  return HostOf(self).Operate(Operation::kGetLsCfgForYear, arguments).text;
}
// No array is needed for an operation without arguments: Operate's loop then never touches the
// pointer.
void VORNIX_CALL PrepareCaSQL(VornixClient* self) { HostOf(self).Operate(Operation::kPrepareCaSQL, nullptr); }
void VORNIX_CALL SetCaSQL(VornixClient* self) { HostOf(self).Operate(Operation::kSetCaSQL, nullptr); }
// Filled by position, so the order must follow VornixClientOps; PrepareCaSQL and SetCaSQL have the
// same signature, and the compiler would not notice them swapped.
constexpr VornixClientOps kClientOps = {SetMulTyDB, GetSysDate, GetLsCfg, GetLsCfgForYear, PrepareCaSQL, SetCaSQL};

void VORNIX_CALL SetActive(VornixDataSet* self, int active) {
  const FieldValue arguments[] = {NumberValue(active)};
  HostOf(self).Operate(Operation::kSetActive, arguments);
}
void VORNIX_CALL SetRemoteServer(VornixDataSet* self, VornixClient* server) {
  ScriptedHost& host = HostOf(self);
  // An address means nothing in another run, so the pointer is turned into a name that can be
  // compared with the log. Null is tested first because client() is itself null when the call had
  // no client.
  const char* which = server == nullptr ? kServerNull : server == host.client() ? kServerClient : kServerOther;
  const FieldValue arguments[] = {TextValue(which)};
  host.Operate(Operation::kSetRemoteServer, arguments);
}
void VORNIX_CALL SetProviderName(VornixDataSet* self, const char* name) {
  const FieldValue arguments[] = {TextValue(name)};
  HostOf(self).Operate(Operation::kSetProviderName, arguments);
}
constexpr VornixDataSetOps kDataSetOps = {SetActive, SetRemoteServer, SetProviderName};

int VORNIX_CALL IniResult(VornixResult* self) {
  // The counter is passed as an argument so that a candidate which set it differently before
  // IniResult is told as an argument difference.
  const FieldValue arguments[] = {NumberValue(self->nCounter)};
  return static_cast<int>(HostOf(self).Operate(Operation::kIniResult, arguments).number);
}
constexpr VornixResultOps kResultOps = {IniResult};

}  // namespace

ScriptedHost::ScriptedHost(const RecordedCall& call, Script& script) : script_(script) {
  // Every object points back to this host, which is why the host can be neither copied nor
  // assigned.
  client_.host = dataSet_.host = result_.host = this;
  client_.self.ops = &kClientOps;
  dataSet_.self.ops = &kDataSetOps;
  result_.self.ops = &kResultOps;
  if (call.client) {
    hasClient_ = true;
    // The members start as null, so the free inside SetClientMember does nothing on this first
    // round.
    for (std::size_t i = 0; i < kClientFieldCount; ++i) SetClientMember(i, (*call.client)[i]);
  }
  if (call.report) {
    hasReport_ = true;
    for (std::size_t i = 0; i < std::size(kReport); ++i) kReport[i].put(report_, RawOf((*call.report)[i]));
  }
  if (call.result) {
    hasResult_ = true;
    const std::vector<Value>& r = *call.result;
    for (std::size_t i = kResultCounter; i <= kResultStatus; ++i) kResult[i].put(result_.self, RawOf(r[i]));
    // The log holds only whether there was a data set; when there was, the result gets this host's
    // own.
    result_.self.pDataSet = FlagOf(r[kResultDataSet]) ? &dataSet_.self : nullptr;
  }
}

ScriptedHost::~ScriptedHost() {
  // Frees whatever the written members hold now, be it the host's copy or a text the candidate put
  // there. The fields before kFirstWritten are views of the log and must not be freed.
  for (std::size_t i = kFirstWritten; i < kClientFieldCount; ++i) {
    std::free(const_cast<char*>(kClient[i].get(client_.self).text));
  }
}

void ScriptedHost::SetClientMember(std::size_t field, const Value& value) {
  const Field<VornixClient>& f = kClient[field];
  if (field < kFirstWritten) {
    f.put(client_.self, RawOf(value));  // read only: a view of the log's text
    return;
  }
  // Copied before the old text is freed, so that a failed allocation leaves the member pointing at
  // a live block.
  char* copy = SharedCopy(TextOf(value));
  std::free(const_cast<char*>(f.get(client_.self).text));
  f.put(client_.self, TextValue(copy));
}

// Entries for an object the call did not have are left as the caller set them.
void ScriptedHost::Outcome(record::Outcome& out) const {
  if (hasClient_) {
    for (std::size_t i = 0; i < kWrittenTexts; ++i) {
      const Text text = WrittenText(client_.self, i);
      out[kOutClientCode + i] = text ? Value(*text) : Value();
    }
  }
  if (hasResult_) {
    out[kOutCounter] = static_cast<long long>(result_.self.nCounter);
    out[kOutStatus] = static_cast<long long>(result_.self.bStatus);
  }
}

// The order matters: the match picks the recorded operation, CheckSeen compares the client as the
// candidate left it, and only then does Apply overwrite its members.
FieldValue ScriptedHost::Operate(Operation op, const FieldValue* arguments) {
  const OperationShape& shape = ShapeOf(op);
  std::vector<Value> values;
  values.reserve(shape.argumentCount);
  for (std::size_t i = 0; i < shape.argumentCount; ++i) values.push_back(ValueOf(shape.arguments[i].kind, arguments[i]));
  const RecordedOperation* recorded = script_.Match(op, values);
  // An operation that is not in the log changes nothing in the objects; the empty value gives the
  // caller a null text or 0.
  if (recorded == nullptr) return {};
  CheckSeen(*recorded);
  FieldValue answer;
  if (shape.answer == Answer::kText) {
    // Kept in a member because the candidate reads the text through a bare pointer after this
    // function has returned.
    answer_ = TextOf(recorded->answer);
    answer.text = answer_ ? answer_->c_str() : nullptr;
  } else if (shape.answer == Answer::kNumber) {
    answer.number = NumberOf(recorded->answer);
  }
  Apply(*recorded);
  return answer;
}

// The texts the host sees in its client at an operation, against what it saw when recorded.
void ScriptedHost::CheckSeen(const RecordedOperation& recorded) {
  // Compared only when the log holds a view for this operation and the call had a client.
  if (!recorded.seen || !hasClient_) return;
  const std::string at = std::string(ShapeOf(recorded.op).name) + " sees ";
  for (std::size_t i = 0; i < kWrittenTexts; ++i) {
    const Text now = WrittenText(client_.self, i);
    // A difference is noted and the replay goes on: the operation is still answered as recorded.
    if (now != (*recorded.seen)[i]) script_.Note(at + kClient[kFirstWritten + i].name, (*recorded.seen)[i], now);
  }
}

// What the host changed in its objects during a recorded operation, done again.
void ScriptedHost::Apply(const RecordedOperation& recorded) {
  // Changes are made in the log's order, so the last one to a field stays.
  for (const Change& c : recorded.set) {
    if (!c.ofResult) {
      // For a written text this also frees what the candidate had stored there, so pointers to the
      // old text end here.
      SetClientMember(c.field, c.value);
    } else if (c.field == kResultDataSet) {
      // The data set is logged as a flag, not as a value, so it cannot go through the field table
      // like the others.
      result_.self.pDataSet = FlagOf(c.value) ? &dataSet_.self : nullptr;
    } else {
      kResult[c.field].put(result_.self, RawOf(c.value));
    }
  }
}

}  // namespace record
