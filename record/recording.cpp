// The stand-in objects' operations and the members' copies between them and the host's objects.
#include "record/recording.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

namespace record {

namespace {

// The client's text members, as the log names them. The first six the library only reads; the last three it
// writes (the text rules of vornix.h), and only those go back to the host.
struct TextMember {
  const char* name;
  char* VornixClient::*member;
};
constexpr TextMember kClientTexts[] = {
    {"year", &VornixClient::pszCurrentYear},     {"login", &VornixClient::pszLoginDate},
    {"module", &VornixClient::pszModule},        {"unit_code", &VornixClient::pszOwnUnitCode},
    {"unit_name", &VornixClient::pszOwnUnitName}, {"client_code", &VornixClient::pszClientCode},
    {"sql", &VornixClient::pszSQL},              {"trace", &VornixClient::pszTrace},
};
constexpr std::size_t kClientTextCount = sizeof kClientTexts / sizeof kClientTexts[0];
constexpr std::size_t kFirstWritten = 5;  // client_code, sql, trace
static_assert(kClientTextCount == sizeof(Recording::State{}.texts) / sizeof(char*));
static_assert(kClientTextCount - kFirstWritten == kWrittenTexts);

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

  [[nodiscard]] Buffers* Take() noexcept {
    for (std::atomic<Buffers*>& slot : slots_) {
      if (Buffers* b = slot.exchange(nullptr, std::memory_order_acquire)) return b;
    }
    return new (std::nothrow) Buffers;
  }
  void Give(Buffers* b) noexcept {
    for (std::atomic<Buffers*>& slot : slots_) {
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

struct ReportMember {
  const char* name;
  char* VornixReport::*member;
};
constexpr ReportMember kReportTexts[] = {
    {"report_date", &VornixReport::pszReportDate},   {"report_aux", &VornixReport::pszReportAux},
    {"date_kind", &VornixReport::pszDateKind},       {"def_unit", &VornixReport::pszDefUnitCode},
    {"unit_name", &VornixReport::pszUnitName},       {"dept", &VornixReport::pszDeptCode},
    {"name12", &VornixReport::pszKind12Name},        {"category", &VornixReport::pszCategoryCode},
    {"category_name", &VornixReport::pszCategoryName}, {"amount_unit", &VornixReport::pszAmountUnitCode},
    {"amount_unit_name", &VornixReport::pszAmountUnitName},
};

WrappedClient& ClientOf(VornixClient* self) { return *reinterpret_cast<WrappedClient*>(self); }
WrappedResult& ResultOf(VornixResult* self) { return *reinterpret_cast<WrappedResult*>(self); }
WrappedDataSet& DataSetOf(VornixDataSet* self) { return *reinterpret_cast<WrappedDataSet*>(self); }

// Every forwarded operation: the library's writes to the host, the host's operation, what it changed logged, the
// host's members back to the stand-ins. `call` forwards and logs the answer.
template <typename Call>
auto Forward(Recording& r, Call call) {
  r.ToHosts();
  const Recording::State before = r.HostState();
  auto answer = call();
  r.LogChanges(before);
  r.ToWrappers();
  r.line().End();
  return answer;
}

struct Nothing {};

int VORNIX_CALL SetMulTyDB(VornixClient* self, int kind, const char* accountSet, int reserved) {
  WrappedClient& w = ClientOf(self);
  Line& l = w.recording->line();
  l.Begin();
  l.Name("op", "SetMulTyDB");
  l.Int("kind", kind);
  l.Text("code", accountSet);
  l.Int("reserved", reserved);
  return Forward(*w.recording, [&] {
    const int answer = w.host->ops->SetMulTyDB(w.host, kind, accountSet, reserved);
    l.Int("answer", answer);
    return answer;
  });
}

const char* VORNIX_CALL GetSysDate(VornixClient* self, int kind) {
  WrappedClient& w = ClientOf(self);
  Line& l = w.recording->line();
  l.Begin();
  l.Name("op", "GetSysDate");
  l.Int("kind", kind);
  return Forward(*w.recording, [&] {
    const char* answer = w.host->ops->GetSysDate(w.host, kind);
    l.Text("answer", answer);
    return answer;
  });
}

const char* VORNIX_CALL GetLsCfg(VornixClient* self, const char* key, const char* defaultValue) {
  WrappedClient& w = ClientOf(self);
  Line& l = w.recording->line();
  l.Begin();
  l.Name("op", "GetLsCfg");
  l.Text("key", key);
  l.Text("default", defaultValue);
  return Forward(*w.recording, [&] {
    const char* answer = w.host->ops->GetLsCfg(w.host, key, defaultValue);
    l.Text("answer", answer);
    return answer;
  });
}

const char* VORNIX_CALL GetLsCfgForYear(VornixClient* self, const char* key, const char* defaultValue,
                                        const char* yearSuffix, int kind) {
  WrappedClient& w = ClientOf(self);
  Line& l = w.recording->line();
  l.Begin();
  l.Name("op", "GetLsCfgForYear");
  l.Text("key", key);
  l.Text("default", defaultValue);
  l.Text("suffix", yearSuffix);
  l.Int("kind", kind);
  return Forward(*w.recording, [&] {
    const char* answer = w.host->ops->GetLsCfgForYear(w.host, key, defaultValue, yearSuffix, kind);
    l.Text("answer", answer);
    return answer;
  });
}

// The bracket's operations take no arguments, but the host reads the statement the library left (SetCaSQL
// runs it): what the host sees then is logged with them.
void VORNIX_CALL PrepareCaSQL(VornixClient* self) {
  WrappedClient& w = ClientOf(self);
  w.recording->line().Begin();
  w.recording->line().Name("op", "PrepareCaSQL");
  Forward(*w.recording, [&] {
    w.recording->LogSeen();
    w.host->ops->PrepareCaSQL(w.host);
    return Nothing{};
  });
}

void VORNIX_CALL SetCaSQL(VornixClient* self) {
  WrappedClient& w = ClientOf(self);
  w.recording->line().Begin();
  w.recording->line().Name("op", "SetCaSQL");
  Forward(*w.recording, [&] {
    w.recording->LogSeen();
    w.host->ops->SetCaSQL(w.host);
    return Nothing{};
  });
}

constexpr VornixClientOps kClientOps = {SetMulTyDB, GetSysDate, GetLsCfg, GetLsCfgForYear, PrepareCaSQL, SetCaSQL};

void VORNIX_CALL SetActive(VornixDataSet* self, int active) {
  WrappedDataSet& w = DataSetOf(self);
  Line& l = w.recording->line();
  l.Begin();
  l.Name("op", "SetActive");
  l.Int("active", active);
  Forward(*w.recording, [&] {
    w.host->ops->SetActive(w.host, active);
    return Nothing{};
  });
}

// The library hands the client it was given, the recorder's stand-in: the host gets its own client back.
void VORNIX_CALL SetRemoteServer(VornixDataSet* self, VornixClient* server) {
  WrappedDataSet& w = DataSetOf(self);
  Recording& r = *w.recording;
  Line& l = r.line();
  l.Begin();
  l.Name("op", "SetRemoteServer");
  VornixClient* hostServer = server;
  if (server == nullptr) {
    l.Name("server", "null");
  } else if (server == r.clientWrapper()) {
    l.Name("server", "client");
    hostServer = r.hostClient();
  } else {
    l.Name("server", "other");
  }
  Forward(r, [&] {
    w.host->ops->SetRemoteServer(w.host, hostServer);
    return Nothing{};
  });
}

void VORNIX_CALL SetProviderName(VornixDataSet* self, const char* name) {
  WrappedDataSet& w = DataSetOf(self);
  Line& l = w.recording->line();
  l.Begin();
  l.Name("op", "SetProviderName");
  l.Text("name", name);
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
  l.Begin();
  l.Name("op", "IniResult");
  l.Int("counter", self->nCounter);
  return Forward(*w.recording, [&] {
    w.recording->LogSeen();
    const int answer = w.host->ops->IniResult(w.host);
    l.Int("answer", answer);
    return answer;
  });
}

constexpr VornixResultOps kResultOps = {IniResult};

}  // namespace

Recording::Recording(EntryIndex entry)
    : buffers_(TheSpares().Take()), line_(buffers_ != nullptr ? std::move(buffers_->line) : std::string()) {
  if (buffers_ != nullptr) {
    for (std::size_t i = 0; i < kWrittenTexts; ++i) known_[i].text = std::move(buffers_->written[i]);
  }
  line_.Begin();
  line_.Name("entry", EntryName(entry));
}

Recording::~Recording() {
  if (buffers_ == nullptr) return;
  buffers_->line = line_.Release();
  for (std::size_t i = 0; i < kWrittenTexts; ++i) buffers_->written[i] = std::move(known_[i].text);
  TheSpares().Give(buffers_);
}

void Recording::BeginRequest(bool present) {
  if (present) {
    line_.Begin("request");
  } else {
    line_.Null("request");
  }
}

VornixClient* Recording::WrapClient(VornixClient* host) {
  if (host == nullptr) {
    line_.Null("client");
    return nullptr;
  }
  // The host's whole object, as the library may read any of its named members; the table is the recorder's.
  std::memcpy(&client_.self, host, sizeof(VornixClient));
  client_.self.ops = &kClientOps;
  client_.host = host;
  client_.recording = this;
  line_.Begin("client");
  line_.Int("periods", host->nPeriodCount);
  // sql and trace too, which the library only replaces: a host that shows them after a call that leaves them
  // (storage mode, say) shows the previous call's.
  for (std::size_t i = 0; i < kClientTextCount; ++i) {
    LogClientText(i, host->*kClientTexts[i].member);
  }
  line_.End();
  return &client_.self;
}

VornixResult* Recording::WrapResult(VornixResult* host) {
  if (host == nullptr) {
    line_.Null("result");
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
  line_.Begin("result");
  line_.Int("counter", host->nCounter);
  line_.Int("status", host->bStatus);
  line_.Bool("data_set", host->pDataSet != nullptr);
  line_.End();
  return &result_.self;
}

void Recording::LogReport(const VornixReport* report) {
  if (report == nullptr) {
    line_.Null("report");
    return;
  }
  line_.Begin("report");
  line_.Int("unit_kind", report->nUnitKind);
  for (const ReportMember& m : kReportTexts) line_.Text(m.name, report->*m.member);
  line_.End();
}

void Recording::BeginOperations() { line_.BeginArray("ops"); }

void Recording::EndOperations() {
  line_.EndArray();
  ToHosts();
}

void Recording::ToWrappers() {
  if (VornixClient* host = client_.host) {
    client_.self.nPeriodCount = host->nPeriodCount;
    for (const TextMember& m : kClientTexts) client_.self.*m.member = host->*m.member;
  }
  if (VornixResult* host = result_.host) {
    result_.self.nCounter = host->nCounter;
    result_.self.bStatus = host->bStatus;
    result_.dataSet.host = host->pDataSet;
    result_.self.pDataSet = host->pDataSet != nullptr ? &result_.dataSet.self : nullptr;
  }
}

void Recording::ToHosts() {
  if (VornixClient* host = client_.host) {
    for (std::size_t i = kFirstWritten; i < kClientTextCount; ++i) {
      host->*kClientTexts[i].member = client_.self.*kClientTexts[i].member;
    }
  }
  if (VornixResult* host = result_.host) {
    host->nCounter = result_.self.nCounter;
    host->bStatus = result_.self.bStatus;
  }
}

Recording::State Recording::HostState() const {
  State s;
  if (const VornixClient* host = client_.host) {
    s.periods = host->nPeriodCount;
    for (std::size_t i = 0; i < kClientTextCount; ++i) s.texts[i] = host->*kClientTexts[i].member;
  }
  if (const VornixResult* host = result_.host) {
    s.counter = host->nCounter;
    s.status = host->bStatus;
    s.dataSet = host->pDataSet;
  }
  return s;
}

void Recording::LogChanges(const State& before) {
  const State after = HostState();
  bool open = false;
  const auto member = [&] {
    if (!open) line_.Begin("set");
    open = true;
  };
  if (after.periods != before.periods) member(), line_.Int("periods", after.periods);
  // Whatever the host put in a member, even a text equal to the one before: the replay puts it there too.
  for (std::size_t i = 0; i < kClientTextCount; ++i) {
    if (after.texts[i] == before.texts[i]) continue;
    member();
    LogClientText(i, after.texts[i]);
  }
  if (after.counter != before.counter) member(), line_.Int("counter", after.counter);
  if (after.status != before.status) member(), line_.Int("status", after.status);
  if ((after.dataSet == nullptr) != (before.dataSet == nullptr)) member(), line_.Bool("data_set", after.dataSet);
  if (open) line_.End();
}

void Recording::LogSeen() {
  const VornixClient* host = client_.host;
  if (host == nullptr) return;
  line_.Begin("seen");
  for (std::size_t i = 0; i < kWrittenTexts; ++i) LogWritten(i, host->*kClientTexts[kFirstWritten + i].member);
  line_.End();
}

void Recording::LogClientText(std::size_t i, const char* text) {
  if (i < kFirstWritten) {
    line_.Text(kClientTexts[i].name, text);
  } else {
    LogWrittenAlways(i - kFirstWritten, text, text != nullptr ? std::strlen(text) : 0);
  }
}

void Recording::LogWritten(std::size_t i, const char* text) {
  const Known& known = known_[i];
  if (text == nullptr) {
    if (known.state != Known::kNull) LogWrittenAlways(i, nullptr, 0);
    return;
  }
  const std::size_t length = std::strlen(text);
  if (known.state == Known::kText && known.text.size() == length &&
      std::memcmp(known.text.data(), text, length) == 0) {
    return;
  }
  LogWrittenAlways(i, text, length);
}

void Recording::LogWrittenAlways(std::size_t i, const char* text, std::size_t length) {
  Known& known = known_[i];
  const char* name = kClientTexts[kFirstWritten + i].name;
  if (text == nullptr) {
    line_.Null(name);
    known.state = Known::kNull;
    return;
  }
  line_.Text(name, text, length);
  try {
    known.text.assign(text, length);
    known.state = Known::kText;
  } catch (...) {
    known.state = Known::kNone;  // not kept: the next place writes it again
  }
}

void Recording::BeginOut(int code) {
  line_.Begin("out");
  line_.Int("code", code);
}

void Recording::LogResultText(const char* buffer) { line_.Text("result", buffer); }

void Recording::LogTypeFlags(const unsigned int* flags) {
  if (flags != nullptr) line_.Int("flags", *flags);
}

void Recording::Finish() {
  if (const VornixClient* host = client_.host) {
    for (std::size_t i = 0; i < kWrittenTexts; ++i) LogWritten(i, host->*kClientTexts[kFirstWritten + i].member);
  }
  if (const VornixResult* host = result_.host) {
    line_.Int("counter", host->nCounter);
    line_.Int("status", host->bStatus);
  }
  line_.End();  // out
  line_.End();  // the call
}

}  // namespace record
