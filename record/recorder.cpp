// The 56 entry points of the recorder: each forwards its call to the target library and, with a log, records
// the call (request, the members the library reads, every operation it calls on the host's objects, and what
// came back). The host sees what it would see without the recorder.
#include <vornix/vornix.h>

#include <cstring>
#include <string>

#include "record/entries.h"
#include "record/logfile.h"
#include "record/logformat.h"
#include "record/logwriter.h"
#include "record/recording.h"
#include "record/target.h"

#if defined(_WIN32)
#define VORNIX_RECORD_EXPORT  // vornix-record.def names the exports
#else
#define VORNIX_RECORD_EXPORT __attribute__((visibility("default")))
#endif

namespace record {

namespace {

// "[取数] ": the library's trace prefix of a failure, which hosts look for.
constexpr char kFetchLog[] = "[\xC8\xA1\xCA\xFD] ";

// The target could not be loaded (or lacks the entry point): the call fails, with the reason where the call has
// a text to carry it, as the library would carry its own.
int Unavailable(Suffix suffix, void* request, const std::string& reason) noexcept try {
  const std::string message = "vornix-record: " + reason;
  if (request == nullptr) return VORNIX_FAILED;
  switch (suffix) {
    case Suffix::kStorageMode:
    case Suffix::kUserMode:
      if (char* buffer = static_cast<VornixModeRequest*>(request)->pResult) {
        const std::size_t n = message.size() < VORNIX_RESULT_TEXT_MAX ? message.size() : VORNIX_RESULT_TEXT_MAX;
        std::memcpy(buffer, message.data(), n);
        buffer[n] = '\0';
      }
      break;
    case Suffix::kSQLMode:
    case Suffix::kCalculate: {
      VornixClient* client = suffix == Suffix::kSQLMode ? static_cast<VornixSqlRequest*>(request)->pClient
                                                         : static_cast<VornixCalcRequest*>(request)->pClient;
      if (client == nullptr) break;
      // No statement rather than the previous call's: the host must not run that one for this call.
      SharedFree(client->pszSQL);
      client->pszSQL = nullptr;
      SharedFree(client->pszTrace);
      client->pszTrace = SharedAlloc(kFetchLog + message);
      break;
    }
    default:
      break;
  }
  return VORNIX_FAILED;
} catch (...) {
  return VORNIX_FAILED;
}

// The call itself between its request and its outcome, the outcome's common part, and the line appended:
// `out` adds what the entry point's outcome has of its own.
template <typename Out>
int Forward(Recording& r, VornixEntry forward, void* request, const Out& out) {
  r.BeginOperations();
  const int code = forward(request);
  r.EndOperations();
  r.BeginOut(code);
  out();
  r.Finish();
  TheLog().Append(r.line());
  return code;
}

int RecordPlain(EntryIndex entry, VornixEntry forward, void* request) {
  Recording r(entry);
  r.BeginRequest(request != nullptr);
  if (request != nullptr) r.EndRequest();
  return Forward(r, forward, request, [] {});
}

int RecordType(EntryIndex entry, VornixEntry forward, void* request) {
  Recording r(entry);
  auto* host = static_cast<VornixTypeRequest*>(request);
  r.BeginRequest(host != nullptr);
  if (host != nullptr) {
    if (host->pTypeFlags != nullptr) {
      r.line().Int(kTypeFlags, *host->pTypeFlags);
    } else {
      r.line().Null(kTypeFlags);
    }
    r.EndRequest();
  }
  return Forward(r, forward, request, [&] {
    if (host != nullptr) r.LogTypeFlags(host->pTypeFlags);
  });
}

int RecordMode(EntryIndex entry, VornixEntry forward, void* request) {
  if (request == nullptr) return RecordPlain(entry, forward, request);
  const VornixModeRequest& host = *static_cast<VornixModeRequest*>(request);
  Recording r(entry);
  Line& l = r.line();
  r.BeginRequest(true);
  WriteFields<kModeRequest>(l, host);
  r.EndRequest();
  VornixModeRequest copy = host;
  copy.pClient = r.WrapClient(host.pClient);
  r.LogReport(host.pReport);
  return Forward(r, forward, &copy, [&] {
    if (host.pResult != nullptr) r.LogResultText(host.pResult);
  });
}

int RecordSql(EntryIndex entry, VornixEntry forward, void* request) {
  if (request == nullptr) return RecordPlain(entry, forward, request);
  const VornixSqlRequest& host = *static_cast<VornixSqlRequest*>(request);
  Recording r(entry);
  Line& l = r.line();
  r.BeginRequest(true);
  WriteFields<kSqlRequest>(l, host);
  r.EndRequest();
  VornixSqlRequest copy = host;
  copy.pClient = r.WrapClient(host.pClient);
  return Forward(r, forward, &copy, [] {});
}

int RecordCalc(EntryIndex entry, VornixEntry forward, void* request) {
  if (request == nullptr) return RecordPlain(entry, forward, request);
  const VornixCalcRequest& host = *static_cast<VornixCalcRequest*>(request);
  Recording r(entry);
  Line& l = r.line();
  r.BeginRequest(true);
  WriteFields<kCalcRequest>(l, host);
  r.EndRequest();
  VornixCalcRequest copy = host;  // the host's words travel on as they are
  copy.pClient = r.WrapClient(host.pClient);
  r.LogReport(host.pReport);
  copy.pResult = r.WrapResult(host.pResult);
  return Forward(r, forward, &copy, [] {});
}

// Set while a thread is inside a recorded call: should the target reach an entry point of the recorder itself
// (its own calls bound to the recorder's exports by the loader), that call is forwarded, not recorded again.
thread_local bool t_inCall = false;

struct InCall {
  InCall() { t_inCall = true; }
  ~InCall() { t_inCall = false; }
  InCall(const InCall&) = delete;
  InCall& operator=(const InCall&) = delete;
};

int Enter(EntryIndex entry, void* request) noexcept {
  const Suffix suffix = SuffixOf(entry);
  VornixEntry forward = nullptr;
  bool recording = false;
  try {
    const Target& target = TheTarget();
    if (!target.error.empty()) return Unavailable(suffix, request, target.error);
    forward = target.entries[entry];
    if (forward == nullptr) {
      return Unavailable(suffix, request, "the library " + target.name + " does not export " + EntryName(entry));
    }
    recording = !t_inCall && TheLog().on();
  } catch (...) {
    // Out of memory before the target was reached: the call has not happened.
    return forward != nullptr ? forward(request) : VORNIX_FAILED;
  }
  if (!recording) return forward(request);
  // From here on nothing throws: the log line marks itself broken instead.
  const InCall inCall;
  switch (suffix) {
    case Suffix::kGetType: return RecordType(entry, forward, request);
    case Suffix::kStorageMode:
    case Suffix::kUserMode: return RecordMode(entry, forward, request);
    case Suffix::kSQLMode: return RecordSql(entry, forward, request);
    case Suffix::kCalculate: return RecordCalc(entry, forward, request);
    case Suffix::kIFExit: {
      const int code = RecordPlain(entry, forward, request);
      TheLog().Flush();  // a host's session ends here: its calls are in the log
      return code;
    }
    default: return RecordPlain(entry, forward, request);
  }
}

}  // namespace

}  // namespace record

#define VORNIX_RECORD_DEFINE_ENTRY_(F, suffix)                                                                  \
  extern "C" VORNIX_RECORD_EXPORT int VORNIX_CALL F##_##suffix(void* request) {                                 \
    return record::Enter(record::k##F##_##suffix, request);                                                     \
  }
#define VORNIX_RECORD_DEFINE_FAMILY_(F) VORNIX_FAMILY_ENTRIES(F, VORNIX_RECORD_DEFINE_ENTRY_)
VORNIX_FAMILY_NAMES(VORNIX_RECORD_DEFINE_FAMILY_)
