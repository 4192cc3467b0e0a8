// One recorded call: the host's objects as the library sees them through the recorder, and the log line that
// grows as the call goes. The library gets a client (and a result object, and its data set) of the recorder's
// own, with its own table of operations: each operation is logged and forwarded to the host's object, and the
// members are copied both ways around it, so that the host sees exactly what it would see without the
// recorder. Texts the library writes are moved as pointers, never copied: the host still frees what the
// library allocated.
#pragma once

#include <vornix/vornix.h>

#include <cstddef>
#include <string>
#include <type_traits>

#include "record/entries.h"
#include "record/line.h"
#include "record/logformat.h"

namespace record {

class Recording;

struct WrappedClient {
  VornixClient self;  // first: the library's pointer to the wrapper is a pointer to this
  VornixClient* host;
  Recording* recording;
};

struct WrappedDataSet {
  VornixDataSet self;
  VornixDataSet* host;
  Recording* recording;
};

struct WrappedResult {
  VornixResult self;
  VornixResult* host;
  Recording* recording;
  WrappedDataSet dataSet;
};

static_assert(std::is_standard_layout_v<WrappedClient> && std::is_standard_layout_v<WrappedDataSet> &&
              std::is_standard_layout_v<WrappedResult>);

// A recorded call's buffers, kept from one call to the next: a line grows to kilobytes, and growing it afresh
// each call cost more than the rest of the recording.
struct Buffers {
  std::string line;
  std::string written[kWrittenTexts];  // Recording::Known::text
};

class Recording {
 public:
  explicit Recording(EntryIndex entry);
  ~Recording();
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  // The request's fields go between these two; `present` false logs a null request.
  void BeginRequest(bool present);
  void EndRequest() { line_.End(); }
  [[nodiscard]] Line& line() { return line_; }

  // The library's stand-ins for the host's objects (null for null), their members logged as the call begins.
  [[nodiscard]] VornixClient* WrapClient(VornixClient* host);
  [[nodiscard]] VornixResult* WrapResult(VornixResult* host);
  void LogReport(const VornixReport* report);

  // Around the forwarded call: the operations the library calls are logged between these.
  void BeginOperations();
  void EndOperations();

  // What came back; the line is complete after Finish.
  void BeginOut(int code);
  void LogResultText(const char* buffer);
  void LogTypeFlags(const unsigned int* flags);
  void Finish();

  // The members both ways: the host's into the stand-ins before the library goes on, and what the library
  // writes into the host's objects before the host runs.
  void ToWrappers();
  void ToHosts();

  // The state the host's objects are in, to see what an operation of the host changed in them: their members
  // as the log's table reads them.
  struct State {
    FieldValue client[kClientFieldCount] = {};
    FieldValue result[kResultFieldCount] = {};
  };
  [[nodiscard]] State HostState() const;
  // Logs as "set" what the host changed since `before`.
  void LogChanges(const State& before);
  // Logs as "seen" the texts the library has written into the client, as the host now sees them: those the line
  // does not hold already (format 2, logformat.h).
  void LogSeen();

  [[nodiscard]] VornixClient* clientWrapper() { return client_.host != nullptr ? &client_.self : nullptr; }
  [[nodiscard]] VornixClient* hostClient() const { return client_.host; }

 private:
  // The last value the line holds for a text the library writes, compared by content: the library may free a
  // text and allocate its successor at the same address.
  struct Known {
    enum State { kNone, kNull, kText } state = kNone;  // kNone: not in the line (or not kept), write it
    std::string text;
  };
  // Client member i (of the log's table) as the line writes it: whole, and kept as the latest of a text the
  // library writes.
  void LogClientMember(std::size_t i, const FieldValue& value);
  // Logs the written text `i` (0: client_code, 1: sql, 2: trace) unless the line holds it already.
  void LogWritten(std::size_t i, const char* text);
  // Logs it in any case, and keeps it as what the line holds.
  void LogWrittenAlways(std::size_t i, const char* text, std::size_t length);

  Buffers* buffers_;  // null when none could be had: the line is then built in storage of its own
  Line line_;
  Known known_[kWrittenTexts];
  WrappedClient client_{};
  WrappedResult result_{};
};

}  // namespace record
