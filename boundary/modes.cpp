// The shared function object and the mode entries. Every entry catches whatever the engine throws (memory
// exhaustion, say) and answers with its error code: nothing crosses into the host as an exception.
#include "boundary/modes.h"

#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "boundary/entrypoints.h"
#include "boundary/records.h"
#include "host/appclient.h"
#include "host/hosttext.h"
#include "host/reportcontext.h"
#include "material/ffwl.h"
#include "platform/texts.h"

namespace {

std::unique_ptr<TFFWL> g_object;
// The configuration whose lists the shared object holds: splitting them is a good part of a call, so they are
// not made again while the same configuration comes (nothing else writes them). Null when unknown.
const TFamilyConfig* g_applied = nullptr;

void ApplyConfig(TFFWL& f, ConfigKind kind) {
  const TFamilyConfig& config = ConfigOf(kind);
  f.nParamCount = config.nParamCount;
  if (&f == g_object.get() && &config == g_applied) return;
  g_applied = nullptr;  // until both lists are whole again
  // Each configuration's lists as split the first time, copied in when it comes again: a report's cells
  // change families from one to the next.
  struct Split {
    TStringList items, fields;
  };
  static std::map<const TFamilyConfig*, Split> split;
  if (const auto it = split.find(&config); it != split.end()) {
    f.slItems = it->second.items;
    f.slFields = it->second.fields;
  } else {
    f.SetItemList(config.items);
    f.SetFieldList(config.fields);
    split.emplace(&config, Split{f.slItems, f.slFields});
  }
  if (&f == g_object.get()) g_applied = &config;
}

// The shared object, made on demand when a mode or batch call comes before any initialisation or after the
// exit: the host then still gets its answer.
TFFWL& Object(FamilyIndex family) {
  if (!g_object) {
    g_applied = nullptr;
    g_object = std::make_unique<TFFWL>();
    g_object->asCategory = txt::kCategory;
    ApplyConfig(*g_object, FamilyAt(family).kind);
  }
  return *g_object;
}

// What every mode entry tells the shared object first: the family it serves, by its prefixes and its kind.
void SetPrefixes(TFFWL& f, FamilyIndex family) {
  const TFamily& served = FamilyAt(family);
  f.asUserPrefix = served.userPrefix;
  f.asStorePrefix = served.storePrefix;
  f.SetFamilyKind(served.kind, served.measure);
}

// Two literals joined at compile time, so that a failure path has its whole text without allocating.
template <std::size_t A, std::size_t B>
struct JoinedText {
  char text[A + B - 1];
};
template <std::size_t A, std::size_t B>
constexpr JoinedText<A, B> Join(const char (&a)[A], const char (&b)[B]) {
  JoinedText<A, B> r{};
  for (std::size_t i = 0; i + 1 < A; ++i) r.text[i] = a[i];
  for (std::size_t i = 0; i < B; ++i) r.text[A - 1 + i] = b[i];
  return r;
}
constexpr auto kTraceNoMemory = Join(txt::kFetchLog, txt::kNoMemory);
constexpr auto kTraceInternal = Join(txt::kFetchLog, txt::kInternal);

const char* FailureText(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::bad_alloc&) {
    return txt::kNoMemory;
  } catch (...) {
    return txt::kInternal;
  }
}

// Writes a converted call or an error text into the host's buffer. A longer text than the buffer holds would be
// stored by the host as a broken formula, so it is refused whole.
int WriteResult(char* buffer, std::string_view text, int code) {
  if (buffer == nullptr) return code;
  if (text.size() > kResultTextMax) {
    text = txt::kTooLong;
    code = kEntryFailed;
  }
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return code;
}

void TakeOverModeRequest(TFFWL& f, const TModeRequest& r) {
  f.pReport = r.pReport;
  f.pHostAux = r.pHostAux;
  f.pClient = r.pClient;
  if (r.pReport != nullptr) {
    f.asReportDate = HostTextView(r.pReport->pszReportDate);
    f.asReportAux = HostTextView(r.pReport->pszReportAux);
  } else {
    f.asReportDate = HostTextView(r.pszReportDate);
    f.asReportAux = HostTextView(r.pszReportAux);
  }
}

}  // namespace

TFFWL* SharedObject() { return g_object.get(); }

int InitFamily(FamilyIndex family) {
  try {
    if (!g_object) {
      g_applied = nullptr;
      g_object = std::make_unique<TFFWL>();
    }
    g_object->asCategory = txt::kCategory;
    ApplyConfig(*g_object, FamilyAt(family).kind);
  } catch (...) {
    // Initialisation always answers 0; a mode call later makes the object on demand.
  }
  return kEntryOk;
}

int ExitLibrary() {
  g_applied = nullptr;
  g_object.reset();
  return kEntryOk;
}

int ClearTypeFlags(void* request) {
  if (request == nullptr) return kEntryOk;
  std::uint32_t* flags = static_cast<TTypeRequest*>(request)->pTypeFlags;
  if (flags != nullptr) *flags &= ~kTypeFlagsCleared;
  return kEntryOk;
}

namespace {

// The storage- and user-mode entries differ only in their conversion and in when the configuration is chosen;
// `convert` runs the conversion and answers the text to return, empty when asError holds the reason.
template <typename Convert>
int ModeEntry(FamilyIndex family, void* request, Convert convert) {
  if (request == nullptr) return kEntryFailed;
  TModeRequest& r = *static_cast<TModeRequest*>(request);
  try {
    TFFWL& f = Object(family);
    SetPrefixes(f, family);
    TakeOverModeRequest(f, r);
    const AnsiString& out = convert(f, AnsiString(HostTextView(r.pszCall)));
    if (out.empty()) return WriteResult(r.pResult, f.asError, kEntryFailed);
    return WriteResult(r.pResult, out, kEntryOk);
  } catch (...) {
    return WriteResult(r.pResult, FailureText(std::current_exception()), kEntryFailed);
  }
}

}  // namespace

int StorageModeEntry(FamilyIndex family, void* request) {
  return ModeEntry(family, request, [](TFFWL& f, AnsiString call) -> const AnsiString& {
    ApplyConfig(f, SelectConfig(call));
    f.MakeStorageText(std::move(call));
    return f.asStoreText;
  });
}

int UserModeEntry(FamilyIndex family, void* request) {
  return ModeEntry(family, request, [](TFFWL& f, AnsiString call) -> const AnsiString& {
    f.MakeUserText(std::move(call));
    ApplyConfig(f, SelectConfig(f.asUserText));
    return f.asUserText;
  });
}

int SqlModeEntry(FamilyIndex family, void* request) {
  if (request == nullptr) return kEntryFailed;
  const TSqlRequest& r = *static_cast<TSqlRequest*>(request);
  TAppClient* client = r.pClient;
  try {
    TFFWL& f = Object(family);
    SetPrefixes(f, family);
    f.pClient = client;
    f.asReportAux = HostTextView(r.pszReportAux);
    f.asReportDate = HostTextView(r.pszReportDate);
    f.asDefUnit = HostTextView(r.pszDefUnit);
    f.asHostExtra1 = HostTextView(r.pszHostExtra1);
    f.nFlags = r.nFlags;
    f.asHostExtra2 = HostTextView(r.pszHostExtra2);
    f.asDateKind = HostTextView(r.pszDateKind);
    AnsiString call(HostTextView(r.pszCall));
    ApplyConfig(f, SelectConfig(call));
    f.BuildSQL(call);
    if (client != nullptr && !HostTextAssignBoth(client->pszSQL, f.asSQL, client->pszTrace, f.asLog)) {
      StoreNoRows(client, kTraceNoMemory.text);
      return kEntryFailed;
    }
    return f.asError.empty() ? kEntryOk : kEntryFailed;
  } catch (...) {
    // The host still gets a statement that runs and returns nothing, and the reason in the trace.
    if (client != nullptr) StoreNoRows(client, FailureTrace(std::current_exception()));
    return kEntryFailed;
  }
}

const char* FailureTrace(const std::exception_ptr& e) {
  return FailureText(e) == txt::kNoMemory ? kTraceNoMemory.text : kTraceInternal.text;
}

void StoreNoRows(TAppClient* client, std::string_view trace) {
  // Should even these short copies fail, the client holds no statement rather than the previous call's.
  if (!HostTextAssignBoth(client->pszSQL, txt::kNoRows, client->pszTrace, trace)) {
    HostTextAssign(client->pszSQL, {});
    HostTextAssign(client->pszTrace, {});
  }
}
