// The replay: each call the log reader gives made again against the candidate with a scripted host, and what
// comes back compared with what was recorded, output by output in the log's table order.
#include "record/replay.h"

#include <algorithm>
#include <string>
#include <utility>

#include "record/scripted.h"

namespace record {

namespace {

// The request's fields into the record R; flags (pointers the host hands) are the caller's to set.
template <typename R, std::size_t N>
void Fill(R& record, const Field<R> (&table)[N], const std::vector<Value>& values) {
  for (std::size_t i = 0; i < N; ++i) {
    if (table[i].put == nullptr) continue;
    const std::string* text = std::get_if<std::string>(&values[i]);
    table[i].put(record, table[i].kind == Kind::kText ? TextValue(text != nullptr ? text->c_str() : nullptr)
                                                      : NumberValue(NumberOf(values[i])));
  }
}

Value TextValueOf(const char* text) { return text != nullptr ? Value(std::string(text)) : Value(); }

// The call made as its request describes it; its code and what its request's own outputs hold go to `out`.
void Call(const RecordedCall& call, VornixEntry function, ScriptedHost& host, Outcome& out) {
  unsigned int word = 0;  // the plain entries' argument, and the host's pointer that the modes keep unread
  const std::vector<Value>& fields = call.requestFields;
  if (!call.request) {
    out[kOutCode] = static_cast<long long>(function(nullptr));
    return;
  }
  switch (SuffixOf(call.entry)) {
    case Suffix::kGetType: {
      VornixTypeRequest r{};
      const bool flags = std::holds_alternative<long long>(fields[0]);
      word = static_cast<unsigned int>(NumberOf(fields[0]));
      if (flags) r.pTypeFlags = &word;
      out[kOutCode] = static_cast<long long>(function(&r));
      if (flags) out[kOutFlags] = static_cast<long long>(word);
      return;
    }
    case Suffix::kStorageMode:
    case Suffix::kUserMode: {
      VornixModeRequest r{};
      Fill(r, kModeRequest, fields);
      std::string buffer;
      if (FlagOf(fields[kModeHostAux])) r.pHostAux = &word;
      if (FlagOf(fields[kModeResultBuffer])) {
        buffer.assign(VORNIX_RESULT_BUFFER_SIZE, '\0');
        r.pResult = buffer.data();
      }
      r.pClient = host.client();
      r.pReport = host.report();
      out[kOutCode] = static_cast<long long>(function(&r));
      if (r.pResult != nullptr) out[kOutResult] = TextValueOf(r.pResult);
      return;
    }
    case Suffix::kSQLMode: {
      VornixSqlRequest r{};
      Fill(r, kSqlRequest, fields);
      r.pClient = host.client();
      out[kOutCode] = static_cast<long long>(function(&r));
      return;
    }
    case Suffix::kCalculate: {
      VornixCalcRequest r{};
      Fill(r, kCalcRequest, fields);
      r.pClient = host.client();
      r.pReport = host.report();
      r.pResult = host.result();
      out[kOutCode] = static_cast<long long>(function(&r));
      return;
    }
    case Suffix::kIFInit:
    case Suffix::kIFExit: out[kOutCode] = static_cast<long long>(function(&word)); return;
  }
}

// Replays `call`: its differences go to `differences`; true when there were none.
bool ReplayCall(const RecordedCall& call, VornixEntry function, std::vector<ReplayDifference>& differences) {
  const std::size_t before = differences.size();
  ReplayDifference proto;
  proto.line = call.line;
  proto.entry = EntryName(call.entry);
  if (call.request && !call.requestFields.empty() && SuffixOf(call.entry) != Suffix::kGetType) {
    proto.formula = TextOf(call.requestFields[0]).value_or("");  // each request table begins with the formula
  }
  Script script(call.operations, std::move(proto), differences);
  Outcome out;
  {
    ScriptedHost host(call, script);
    Call(call, function, host, out);
    host.Outcome(out);
  }
  script.Finish();
  for (std::size_t i = 0; i < kOutFieldCount; ++i) {
    const std::optional<Value>& recorded = call.out[i];
    const std::optional<Value>& replayed = out[i];
    if (recorded == replayed) continue;
    script.Note(kOut[i].name, recorded ? Shown(*recorded) : std::nullopt, replayed ? Shown(*replayed) : std::nullopt);
  }
  return differences.size() == before;
}

// The candidate's entry points, each found once.
class Entries {
 public:
  explicit Entries(const FindEntry& find) : find_(find) {}
  VornixEntry operator[](EntryIndex entry) {
    VornixEntry& e = found_[entry];
    if (e == nullptr) e = find_(FamilyName(entry), SuffixName(entry));
    if (e == nullptr) throw MissingEntry(EntryName(entry));
    return e;
  }

 private:
  const FindEntry& find_;
  VornixEntry found_[kEntryCount] = {};
};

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
  LogReader reader(log);
  LogLine line;
  std::size_t calls = 0;
  while (reader.Next(line)) {
    if (!line.header) ++calls;
  }
  return calls;
}

ReplayOutcome ReplayLog(std::istream& log, const FindEntry& find, const std::function<void(std::size_t)>& progress) {
  ReplayOutcome outcome;
  Entries entries(find);
  ReplayTally tallies[kEntryCount];
  LogReader reader(log);
  LogLine line;
  bool sinceStart = false;
  while (reader.Next(line)) {
    if (line.header) {
      // A recorder starting on the log is a host process starting: the library had no function object then.
      if (sinceStart) entries[kWLJE_IFExit](nullptr);
      sinceStart = false;
      continue;
    }
    const RecordedCall& call = line.call;
    const VornixEntry function = entries[call.entry];
    sinceStart = true;
    const bool same = ReplayCall(call, function, outcome.differences);
    ReplayTally& tally = tallies[call.entry];
    ++tally.calls;
    ++(same ? tally.identical : tally.different);
    ++outcome.calls;
    if (!same) ++outcome.different;
    if (progress) progress(outcome.calls);
  }
  for (int i = 0; i < kEntryCount; ++i) {
    ReplayTally& t = tallies[i];
    if (t.calls == 0) continue;
    const auto entry = static_cast<EntryIndex>(i);
    t.entry = EntryName(entry);
    t.family = FamilyName(entry);
    t.mode = SuffixName(entry);
    outcome.tallies.push_back(std::move(t));
  }
  return outcome;
}

}  // namespace record
