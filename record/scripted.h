// The host's objects of one recorded call, as the candidate meets them in the replay: a client, a report
// context and a result object with its data set, their members as the log gave them at the call, their
// operations answered from the script. Plain records of the public header with tables of operations of their
// own, as any host written on vornix.h has: every member starts at zero.
#pragma once

#include <vornix/vornix.h>

#include <string>
#include <type_traits>

#include "record/logreader.h"
#include "record/script.h"

namespace record {

class ScriptedHost;

struct ScriptedClient {
  VornixClient self;  // first: the library's pointer to the client is a pointer to this
  ScriptedHost* host;
};
struct ScriptedDataSet {
  VornixDataSet self;
  ScriptedHost* host;
};
struct ScriptedResult {
  VornixResult self;
  ScriptedHost* host;
};
static_assert(std::is_standard_layout_v<ScriptedClient> && std::is_standard_layout_v<ScriptedDataSet> &&
              std::is_standard_layout_v<ScriptedResult>);

class ScriptedHost {
 public:
  // The objects `call` had (none for a null one); their texts are views of the call's, which outlives this, and
  // copies from malloc for the client's written texts, which the candidate frees and replaces.
  ScriptedHost(const RecordedCall& call, Script& script);
  ~ScriptedHost();
  ScriptedHost(const ScriptedHost&) = delete;
  ScriptedHost& operator=(const ScriptedHost&) = delete;

  [[nodiscard]] VornixClient* client() { return hasClient_ ? &client_.self : nullptr; }
  [[nodiscard]] VornixReport* report() { return hasReport_ ? &report_ : nullptr; }
  [[nodiscard]] VornixResult* result() { return hasResult_ ? &result_.self : nullptr; }

  // What the objects hold after the call, into `out`: the client's written texts, the result's counter and
  // status.
  void Outcome(record::Outcome& out) const;

  // An operation of the candidate: matched in the script, the host's view checked where it has one, answered
  // as recorded (null or 0 when the log lacks it), and what the host changed then done again.
  FieldValue Operate(Operation op, const FieldValue* arguments);

 private:
  void SetClientMember(std::size_t field, const Value& value);
  void Apply(const RecordedOperation& recorded);
  void CheckSeen(const RecordedOperation& recorded);

  Script& script_;
  bool hasClient_ = false, hasReport_ = false, hasResult_ = false;
  ScriptedClient client_{};
  VornixReport report_{};
  ScriptedDataSet dataSet_{};
  ScriptedResult result_{};
  Text answer_;  // the last text answered, valid until the next operation
};

}  // namespace record
