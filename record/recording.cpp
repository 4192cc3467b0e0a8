// The stand-in objects' operations and the members' copies between them and the host's objects.
#include "record/recording.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

#include "record/logwriter.h"

namespace record {

namespace {

// The buffers kept between calls: a few, for a host that calls from several threads at once; a call that finds
// none free makes its own, and a call that finds no free place for them frees them.
class Spares {
 public:
  Spares() = default;
  ~Spares() {
    for (std::atomic<Buffers*>& slot : slots_) delete slot.load();
  }
  Spares(const Spares&) = delete;
  Spares& operator=(const Spares&) = delete;

  // Taking swaps null into the slot, so two threads can't come away with the same buffers. The
  // acquire pairs with the release in Give: what the previous thread left in the strings is
  // visible here. With all slots empty and no memory the result is null, which Recording accepts.
  [[nodiscard]] Buffers* Take() noexcept {
    for (std::atomic<Buffers*>& slot : slots_) {
      if (Buffers* b = slot.exchange(nullptr, std::memory_order_acquire)) return b;
    }
    return new (std::nothrow) Buffers;
  }
  void Give(Buffers* b) noexcept {
    for (std::atomic<Buffers*>& slot : slots_) {
      // Set to null again for each slot, because a failed exchange stores the pointer it found
      // here. The exchange succeeds only on an empty slot, so buffers already parked are not
      // overwritten and leaked.
      Buffers* empty = nullptr;
      if (slot.compare_exchange_strong(empty, b, std::memory_order_release, std::memory_order_relaxed)) return;
    }
    delete b;
  }

 private:
  std::atomic<Buffers*> slots_[4]{};
};

Spares& TheSpares() {
  static Spares spares;
  return spares;
}

WrappedClient& ClientOf(VornixClient* self) { return *reinterpret_cast<WrappedClient*>(self); }
WrappedResult& ResultOf(VornixResult* self) { return *reinterpret_cast<WrappedResult*>(self); }
WrappedDataSet& DataSetOf(VornixDataSet* self) { return *reinterpret_cast<WrappedDataSet*>(self); }

// Every forwarded operation: the library's writes to the host, the host's operation, what it changed logged, the
// host's members back to the stand-ins. `call` forwards and logs the answer.
template <typename Call>
auto Forward(Recording& r, Call call) {
  r.ToHosts();
  // Taken after ToHosts, so the library's own writes are already in the host's objects and
  // LogChanges reports only what the host's operation changed.
  const Recording::State before = r.HostState();
  auto answer = call();
  r.LogChanges(before);
  r.ToWrappers();
  // Closes the object that the caller opened with BeginOperation before calling Forward.
  r.line().End();
  return answer;
}

// An answer for operations that return void, as Forward stores and returns whatever its call
// gives.
struct Nothing {};

int VORNIX_CALL SetMulTyDB(VornixClient* self, int kind, const char* accountSet, int reserved) {
  WrappedClient& w = ClientOf(self);
  Line& l = w.recording->line();
  BeginOperation<Operation::kSetMulTyDB>(l, NumberValue(kind), TextValue(accountSet), NumberValue(reserved));
  return Forward(*w.recording, [&] {
    const int answer = w.host->ops->SetMulTyDB(w.host, kind, accountSet, reserved);
    // Written inside the call, so the answer stands in the line before any "set" that LogChanges
    // adds.
    WriteAnswer(l, Operation::kSetMulTyDB, NumberValue(answer));
    return answer;
  });
}

const char* VORNIX_CALL GetSysDate(VornixClient* self, int kind) {
  WrappedClient& w = ClientOf(self);
  Line& l = w.recording->line();
  BeginOperation<Operation::kGetSysDate>(l, NumberValue(kind));
  return Forward(*w.recording, [&] {
    const char* answer = w.host->ops->GetSysDate(w.host, kind);
    WriteAnswer(l, Operation::kGetSysDate, TextValue(answer));
    return answer;
  });
}

const char* VORNIX_CALL GetLsCfg(VornixClient* self, const char* key, const char* defaultValue) {
  WrappedClient& w = ClientOf(self);
  Line& l = w.recording->line();
  BeginOperation<Operation::kGetLsCfg>(l, TextValue(key), TextValue(defaultValue));
  return Forward(*w.recording, [&] {
    const char* answer = w.host->ops->GetLsCfg(w.host, key, defaultValue);
    WriteAnswer(l, Operation::kGetLsCfg, TextValue(answer));
    return answer;
  });
}

const char* VORNIX_CALL GetLsCfgForYear(VornixClient* self, const char* key, const char* defaultValue,
                                        const char* yearSuffix, int kind) {
  WrappedClient& w = ClientOf(self);
  Line& l = w.recording->line();
  BeginOperation<Operation::kGetLsCfgForYear>(l, TextValue(key), TextValue(defaultValue), TextValue(yearSuffix),
                                              NumberValue(kind));
  return Forward(*w.recording, [&] {
    const char* answer = w.host->ops->GetLsCfgForYear(w.host, key, defaultValue, yearSuffix, kind);
    WriteAnswer(l, Operation::kGetLsCfgForYear, TextValue(answer));
    return answer;
  });
}

// The bracket's operations take no arguments, but the host reads the statement the library left (SetCaSQL
// runs it): what the host sees then is logged with them.
template <Operation op>
void Bracket(VornixClient* self, void(VORNIX_CALL* VornixClientOps::*hostOp)(VornixClient*)) {
  WrappedClient& w = ClientOf(self);
  BeginOperation<op>(w.recording->line());
  Forward(*w.recording, [&] {
    // After Forward's ToHosts and before the host's operation: the host's client then holds the
    // texts the library just wrote, and the host has not yet had a chance to replace them.
    w.recording->LogSeen();
    (w.host->ops->*hostOp)(w.host);
    return Nothing{};
  });
}

void VORNIX_CALL PrepareCaSQL(VornixClient* self) {
  Bracket<Operation::kPrepareCaSQL>(self, &VornixClientOps::PrepareCaSQL);
}

void VORNIX_CALL SetCaSQL(VornixClient* self) { Bracket<Operation::kSetCaSQL>(self, &VornixClientOps::SetCaSQL); }

// Filled by position, so the order must follow the members of VornixClientOps. PrepareCaSQL and
// SetCaSQL have the same signature: exchanging them would compile and forward each to the other.
constexpr VornixClientOps kClientOps = {SetMulTyDB, GetSysDate, GetLsCfg, GetLsCfgForYear, PrepareCaSQL, SetCaSQL};

void VORNIX_CALL SetActive(VornixDataSet* self, int active) {
  WrappedDataSet& w = DataSetOf(self);
  BeginOperation<Operation::kSetActive>(w.recording->line(), NumberValue(active));
  Forward(*w.recording, [&] {
    w.host->ops->SetActive(w.host, active);
    return Nothing{};
  });
}

// The library hands the client it was given, the recorder's stand-in: the host gets its own client back.
void VORNIX_CALL SetRemoteServer(VornixDataSet* self, VornixClient* server) {
  WrappedDataSet& w = DataSetOf(self);
  Recording& r = *w.recording;
  VornixClient* hostServer = server;
  const char* which = kServerOther;
  if (server == nullptr) {
    which = kServerNull;
  } else if (server == r.clientWrapper()) {
    which = kServerClient;
    hostServer = r.hostClient();
  }
  BeginOperation<Operation::kSetRemoteServer>(r.line(), TextValue(which));
  Forward(r, [&] {
    w.host->ops->SetRemoteServer(w.host, hostServer);
    return Nothing{};
  });
}

void VORNIX_CALL SetProviderName(VornixDataSet* self, const char* name) {
  WrappedDataSet& w = DataSetOf(self);
  BeginOperation<Operation::kSetProviderName>(w.recording->line(), TextValue(name));
  Forward(*w.recording, [&] {
    w.host->ops->SetProviderName(w.host, name);
    return Nothing{};
  });
}

constexpr VornixDataSetOps kDataSetOps = {SetActive, SetRemoteServer, SetProviderName};

// The host runs the statement here: it sees the counter the library set and the client's texts.
int VORNIX_CALL IniResult(VornixResult* self) {
  WrappedResult& w = ResultOf(self);
  Line& l = w.recording->line();
  BeginOperation<Operation::kIniResult>(l, NumberValue(self->nCounter));
  return Forward(*w.recording, [&] {
    w.recording->LogSeen();
    const int answer = w.host->ops->IniResult(w.host);
    WriteAnswer(l, Operation::kIniResult, NumberValue(answer));
    return answer;
  });
}

constexpr VornixResultOps kResultOps = {IniResult};

}  // namespace

Recording::Recording(EntryIndex entry)
    : buffers_(TheSpares().Take()), line_(buffers_ != nullptr ? std::move(buffers_->line) : std::string()) {
  if (buffers_ != nullptr) {
    // Only the storage is reused. The state beside each text stays kNone, so what an earlier call
    // left in it does not count as held by this line.
    for (std::size_t i = 0; i < kWrittenTexts; ++i) known_[i].text = std::move(buffers_->written[i]);
  }
  line_.Begin();
  line_.Name(kEntryKey, EntryName(entry));
}

// Hands the grown strings back for a later call. The line is emptied by this, so it must have been
// appended to the log before the recording ends.
Recording::~Recording() {
  if (buffers_ == nullptr) return;
  buffers_->line = line_.Release();
  for (std::size_t i = 0; i < kWrittenTexts; ++i) buffers_->written[i] = std::move(known_[i].text);
  TheSpares().Give(buffers_);
}

// A null request opens no object, so EndRequest must not follow when `present` is false.
void Recording::BeginRequest(bool present) {
  if (present) {
    line_.Begin(kRequestKey);
  } else {
    line_.Null(kRequestKey);
  }
}

VornixClient* Recording::WrapClient(VornixClient* host) {
  // With client_.host left null, the copies, HostState, LogSeen and Finish all skip the client.
  if (host == nullptr) {
    line_.Null(kClientKey);
    return nullptr;
  }
  // The host's whole object, as the library may read any of its named members; the table is the recorder's.
  std::memcpy(&client_.self, host, sizeof(VornixClient));
  client_.self.ops = &kClientOps;
  client_.host = host;
  client_.recording = this;
  line_.Begin(kClientKey);
  // sql and trace too, which the library only replaces: a host that shows them after a call that leaves them
  // (storage mode, say) shows the previous call's.
  ForEachField<kClient>([&](auto i) { LogClientMember(i, kClient[i].get(*host)); });
  line_.End();
  return &client_.self;
}

VornixResult* Recording::WrapResult(VornixResult* host) {
  if (host == nullptr) {
    line_.Null(kResultKey);
    return nullptr;
  }
  std::memcpy(&result_.self, host, sizeof(VornixResult));
  result_.self.ops = &kResultOps;
  result_.host = host;
  result_.recording = this;
  result_.dataSet.self.ops = &kDataSetOps;
  result_.dataSet.recording = this;
  result_.dataSet.host = nullptr;
  ToWrappers();
  line_.Begin(kResultKey);
  WriteFields<kResult>(line_, *host);
  line_.End();
  return &result_.self;
}

void Recording::LogReport(const VornixReport* report) {
  if (report == nullptr) {
    line_.Null(kReportKey);
    return;
  }
  line_.Begin(kReportKey);
  WriteFields<kReport>(line_, *report);
  line_.End();
}

void Recording::BeginOperations() { line_.BeginArray(kOperationsKey); }

void Recording::EndOperations() {
  line_.EndArray();
  // The library may write members after its last operation, or without calling one. This last copy
  // brings them to the host's objects, where Finish reads them.
  ToHosts();
}

void Recording::ToWrappers() {
  if (VornixClient* host = client_.host) {
    ForEachField<kClient>([&](auto i) { kClient[i].put(client_.self, kClient[i].get(*host)); });
  }
  if (VornixResult* host = result_.host) {
    // The range is half-open, hence the + 1 to include the status.
    ForEachField<kResult, kResultCounter, kResultStatus + 1>(
        [&](auto i) { kResult[i].put(result_.self, kResult[i].get(*host)); });
    // Read anew each time, since an operation of the host may have created, replaced or dropped
    // its data set. Null stays null, so the library sees its absence too.
    result_.dataSet.host = host->pDataSet;
    result_.self.pDataSet = host->pDataSet != nullptr ? &result_.dataSet.self : nullptr;
  }
}

void Recording::ToHosts() {
  if (VornixClient* host = client_.host) {
    ForEachField<kClient, kFirstWritten>([&](auto i) { kClient[i].put(*host, kClient[i].get(client_.self)); });
  }
  if (VornixResult* host = result_.host) {
    ForEachField<kResult, kResultCounter, kResultStatus + 1>(
        [&](auto i) { kResult[i].put(*host, kResult[i].get(result_.self)); });
  }
}

// Members of an absent object keep their defaults in both snapshots and so compare as unchanged.
// Texts are held as pointers: those of an older snapshot may be freed by the host's operation, so
// they may be compared but not read.
Recording::State Recording::HostState() const {
  State s;
  if (const VornixClient* host = client_.host) {
    ForEachField<kClient>([&](auto i) { s.client[i] = kClient[i].get(*host); });
  }
  if (const VornixResult* host = result_.host) {
    ForEachField<kResult>([&](auto i) { s.result[i] = kResult[i].get(*host); });
  }
  return s;
}

namespace {

// Whether a member changed: a text by its pointer, whatever the host put there, even a text equal to the one
// before (the replay puts it there too).
bool Changed(Kind kind, const FieldValue& before, const FieldValue& after) {
  switch (kind) {
    case Kind::kText:
    case Kind::kName: return before.text != after.text;
    case Kind::kNumber: return before.number != after.number;
    case Kind::kFlag: return before.flag != after.flag;
  }
  return false;
}

}  // namespace

void Recording::LogChanges(const State& before) {
  const State after = HostState();
  bool open = false;
  // Opens "set" at the first changed member, so an operation that changes nothing adds no empty
  // object.
  const auto member = [&] {
    if (!open) line_.Begin(kSetKey);
    open = true;
  };
  ForEachField<kClient>([&](auto i) {
    if (!Changed(kClient[i].kind, before.client[i], after.client[i])) return;
    member();
    // Also records the new text as known, so a later LogSeen or Finish doesn't repeat what the
    // host put there.
    LogClientMember(i, after.client[i]);
  });
  ForEachField<kResult>([&](auto i) {
    if (!Changed(kResult[i].kind, before.result[i], after.result[i])) return;
    member();
    WriteValue(line_, kResult[i].name, kResult[i].kind, after.result[i]);
  });
  if (open) line_.End();
}

// Reads the host's client, so ToHosts must have run first. The object is written even when it
// stays empty, which means that the line already holds all these texts.
void Recording::LogSeen() {
  const VornixClient* host = client_.host;
  if (host == nullptr) return;
  line_.Begin(kSeenKey);
  ForEachField<kClient, kFirstWritten>([&](auto i) { LogWritten(i - kFirstWritten, kClient[i].get(*host).text); });
  line_.End();
}

void Recording::LogClientMember(std::size_t i, const FieldValue& value) {
  if (i < kFirstWritten) {
    WriteValue(line_, kClient[i].name, kClient[i].kind, value);
  } else {
    // The index counts from the first written text: member kFirstWritten + 1 is known_[1], the
    // sql. The length is taken only of a text that is there.
    LogWrittenAlways(i - kFirstWritten, value.text, value.text != nullptr ? std::strlen(value.text) : 0);
  }
}

void Recording::LogWritten(std::size_t i, const char* text) {
  const Known& known = known_[i];
  if (text == nullptr) {
    if (known.state != Known::kNull) LogWrittenAlways(i, nullptr, 0);
    return;
  }
  const std::size_t length = std::strlen(text);
  // The state has to be tested as well as the content, since known.text may hold a leftover of an
  // earlier call or of a text before a null. For "abc" held and "abd" given, the lengths agree at
  // 3 but the bytes differ, so it is written; another "abc" at a new address is not.
  if (known.state == Known::kText && known.text.size() == length &&
      std::memcmp(known.text.data(), text, length) == 0) {
    return;
  }
  LogWrittenAlways(i, text, length);
}

void Recording::LogWrittenAlways(std::size_t i, const char* text, std::size_t length) {
  Known& known = known_[i];
  const char* name = kClient[kFirstWritten + i].name;
  if (text == nullptr) {
    line_.Null(name);
    // known.text keeps its old content here; the state alone says that it no longer counts.
    known.state = Known::kNull;
    return;
  }
  line_.Text(name, text, length);
  try {
    // Assigning can run out of memory, and the recorder must not throw into the host's call. The
    // text is in the line by now, so a failure costs only a repetition.
    known.text.assign(text, length);
    known.state = Known::kText;
  } catch (...) {
    known.state = Known::kNone;  // not kept: the next place writes it again
  }
}

// Leaves "out" open for the entry point's own outputs; Finish adds the common ones and closes it.
void Recording::BeginOut(int code) {
  line_.Begin(kOutKey);
  line_.Int(kOut[kOutCode].name, code);
}

void Recording::LogResultText(const char* buffer) { line_.Text(kOut[kOutResult].name, buffer); }

void Recording::LogTypeFlags(const unsigned int* flags) {
  // Without a pointer nothing is written, so the outcome has no flags rather than a null.
  if (flags != nullptr) line_.Int(kOut[kOutFlags].name, *flags);
}

// Runs after EndOperations, so that the host's objects hold the library's last writes. A client
// text missing from "out" is one that equals the latest in the line, while the result's counter to
// status are written in any case.
void Recording::Finish() {
  if (const VornixClient* host = client_.host) {
    ForEachField<kClient, kFirstWritten>([&](auto i) { LogWritten(i - kFirstWritten, kClient[i].get(*host).text); });
  }
  if (const VornixResult* host = result_.host) WriteFields<kResult, kResultCounter, kResultStatus + 1>(line_, *host);
  line_.End();  // out
  line_.End();  // the call
}

}  // namespace record
