// The replay library alone, in front of the fake target (fake_target.c): one recorded batch call, changed to
// stand for the recording of a library that calls the host otherwise, replayed and its differences printed;
// and the lines the log reader refuses.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "hex.h"
#include "record/replay.h"
#include "record/replayprint.h"

namespace {

using Json = nlohmann::json;

// WLJE_Calculate of "W1" as the recorder logs it in front of the fake target (recorder_test.cpp), format 2.
Json RecordedCell() {
  Json client = {{"periods", 12},          {"year", Hex("2004")},  {"login", nullptr},
                 {"module", nullptr},      {"unit_code", nullptr}, {"unit_name", nullptr},
                 {"client_code", nullptr}, {"sql", nullptr},       {"trace", nullptr}};
  Json report = {{"unit_kind", 0}};
  for (const char* key : {"report_aux", "date_kind", "def_unit", "unit_name", "dept", "name12", "category",
                          "category_name", "amount_unit", "amount_unit_name"}) {
    report[key] = nullptr;
  }
  report["report_date"] = Hex("200403");
  const Json statement = {{"client_code", Hex("800")}, {"sql", Hex("select v")}, {"trace", Hex("trace W1 2005")}};
  return {
      {"entry", "WLJE_Calculate"},
      {"request", {{"formula", Hex("W1")}, {"further", nullptr}, {"flags", 3}}},
      {"client", client},
      {"report", report},
      {"result", {{"counter", 7}, {"status", 0}, {"data_set", true}}},
      {"ops", Json::array({
                  {{"op", "PrepareCaSQL"}, {"seen", Json::object()}},
                  {{"op", "GetLsCfg"}, {"key", Hex("K")}, {"default", Hex("d")}, {"answer", Hex("v")}},
                  {{"op", "GetLsCfgForYear"},
                   {"key", Hex("MANDT")},
                   {"default", Hex("000")},
                   {"suffix", Hex("2004")},
                   {"kind", 0},
                   {"answer", Hex("800")}},
                  {{"op", "SetMulTyDB"},
                   {"kind", 12},
                   {"code", Hex("002")},
                   {"reserved", 0},
                   {"answer", 1},
                   {"set", {{"year", Hex("2005")}}}},
                  {{"op", "SetCaSQL"}, {"seen", statement}},
                  {{"op", "SetActive"}, {"active", 0}},
                  {{"op", "SetRemoteServer"}, {"server", "client"}},
                  {{"op", "SetProviderName"}, {"name", Hex("CaPvd")}},
                  {{"op", "IniResult"}, {"counter", 0}, {"seen", Json::object()}, {"answer", 1}},
              })},
      {"out", {{"code", 0}, {"counter", 0}, {"status", 1}}},
  };
}

Json& Ops(Json& call) { return call["ops"]; }
void Insert(Json& call, std::size_t at, Json op) { Ops(call).insert(Ops(call).begin() + at, std::move(op)); }
void Erase(Json& call, std::size_t at) { Ops(call).erase(at); }

class ReplayLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(target_, nullptr) << dlerror(); }
  void TearDown() override { dlclose(target_); }

  // The log of `call` replayed against the fake target: the differences as `vornix replay` prints them.
  std::string Differences(const Json& call) {
    std::istringstream log(R"({"vornix_record":"test","format":2,"target":"fake"})"
                           "\n" +
                           call.dump() + "\n");
    const record::FindEntry find = [this](std::string_view family, std::string_view suffix) {
      const std::string name = std::string(family) + "_" + std::string(suffix);
      void* symbol = dlsym(target_, name.c_str());
      VornixEntry entry = nullptr;
      std::memcpy(&entry, &symbol, sizeof entry);
      return entry;
    };
    const record::ReplayOutcome outcome = record::ReplayLog(log, find, {});
    EXPECT_EQ(outcome.calls, 1u);
    std::ostringstream shown;
    record::PrintDifferences(shown, outcome, [](std::string_view gbk) { return std::string(gbk); });
    EXPECT_EQ(outcome.different, shown.str().empty() ? 0u : 1u);
    return shown.str();
  }

  void* target_ = dlopen(VORNIX_FAKE_TARGET_PATH, RTLD_NOW | RTLD_LOCAL);
};

constexpr char kCell[] = "\nline 2: WLJE_Calculate (family WLJE, mode Calculate), formula \"W1\"\n";

// Each operation the candidate makes answers from the recorded one of the same kind and arguments, wherever the
// two sequences part: what follows a divergence compares as it should.
TEST_F(ReplayLibraryTest, TheScriptKeepsInStepWhereTheCandidatesOperationsPartFromTheRecorded) {
  struct Case {
    const char* name;
    void (*change)(Json& call);  // the recording, changed to stand for another library's
    std::string differences;
  };
  const Case cases[] = {
      {"as recorded", [](Json&) {}, ""},
      // The log holds an operation the candidate does not make: passed over, the rest answered in step.
      {"an operation the candidate leaves out",
       [](Json& c) {
         Insert(c, 1, {{"op", "GetLsCfg"}, {"key", Hex("EXTRA")}, {"default", Hex("")}, {"answer", Hex("x")}});
       },
       "  operation 2 was not called: GetLsCfg(key=EXTRA, default=)\n"},
      // The statement the line holds from an operation the candidate does not make is still the recorded one.
      {"a passed-over operation that shows the statement first",
       [](Json& c) {
         Json seen = Ops(c)[4]["seen"];
         Ops(c)[4]["seen"] = Json::object();  // the line holds it already
         Insert(c, 4, {{"op", "PrepareCaSQL"}, {"seen", seen}});
       },
       "  operation 5 was not called: PrepareCaSQL()\n"},
      {"an operation the log lacks", [](Json& c) { Erase(c, 5); },
       "  not in the log, before operation 6: SetActive(active=0)\n"},
      // Answered null: the statement the candidate builds from it differs wherever the host sees it, and only that.
      {"an operation the log lacks, answered null", [](Json& c) { Erase(c, 1); },
       "  not in the log, before operation 2, answered null: GetLsCfg(key=K, default=d)\n"
       "  SetCaSQL sees sql differs at byte 7 (recorded 0x76 'v', replayed the end of the text)\n"
       "    recorded: \"select v\"\n"
       "    replayed: \"select \"\n"
       "  IniResult sees sql differs at byte 7 (recorded 0x76 'v', replayed the end of the text)\n"
       "    recorded: \"select v\"\n"
       "    replayed: \"select \"\n"
       "  sql differs at byte 7 (recorded 0x76 'v', replayed the end of the text)\n"
       "    recorded: \"select v\"\n"
       "    replayed: \"select \"\n"},
      {"an operation made after the last recorded one", [](Json& c) { Erase(c, 8); },
       "  not in the log, after the last operation, answered 0: IniResult(counter=0)\n"
       "  status differs at byte 0 (recorded 0x31 '1', replayed 0x30 '0')\n"
       "    recorded: \"1\"\n"
       "    replayed: \"0\"\n"},
      {"an operation with other arguments", [](Json& c) { Ops(c)[7]["name"] = Hex("Other"); },
       "  operation 8 differs at byte 21 (recorded 0x4F 'O', replayed 0x43 'C')\n"
       "    recorded: \"SetProviderName(name=Other)\"\n"
       "    replayed: \"SetProviderName(name=CaPvd)\"\n"},
      // Format 1 holds every written text at every place that shows it.
      {"format 1",
       [](Json& c) {
         const Json none = {{"client_code", nullptr}, {"sql", nullptr}, {"trace", nullptr}};
         Ops(c)[0]["seen"] = none;
         Ops(c)[8]["seen"] = Ops(c)[4]["seen"];
         c["out"].update(Ops(c)[4]["seen"]);
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json call = RecordedCell();
    c.change(call);
    EXPECT_EQ(Differences(call), c.differences.empty() ? "" : kCell + c.differences);
  }
}

TEST_F(ReplayLibraryTest, ALineThatCannotBeReplayedIsRefusedWithWhatIsWrongInIt) {
  struct Case {
    const char* name;
    void (*change)(Json& call);
    const char* message;
  };
  const Case cases[] = {
      {"unknown operation", [](Json& c) { Ops(c)[1]["op"] = "GetAll"; },
       "line 1: operation 2 is no operation of the host's objects"},
      {"missing argument", [](Json& c) { Ops(c)[1].erase("key"); }, "line 1: missing field \"key\" in operation 2"},
      {"unknown field", [](Json& c) { Ops(c)[1]["extra"] = 1; },
       "line 1: operation 2 has a field this replay does not know: \"extra\""},
      {"argument of another kind", [](Json& c) { Ops(c)[6]["server"] = 1; },
       "line 1: operation 7.server is not a name"},
      {"answer of another kind", [](Json& c) { Ops(c)[3]["answer"] = Hex("1"); },
       "line 1: operation 4.answer is not a number"},
      {"change of no member",
       [](Json& c) {
         Ops(c)[3]["set"] = {{"nothing", 1}};
       },
       "line 1: operation 4.set names no member of the call's objects: \"nothing\""},
      {"seen text the library does not write",
       [](Json& c) {
         Ops(c)[4]["seen"] = {{"year", Hex("2004")}};
       },
       "line 1: operation 5.seen names no text the library writes: \"year\""},
      {"seen without a client", [](Json& c) { c["client"] = nullptr; },
       "line 1: operation 1.seen: the call has no client"},
      {"client member missing", [](Json& c) { c["client"].erase("periods"); },
       "line 1: missing field \"periods\" in client"},
      {"client member unknown", [](Json& c) { c["client"]["colour"] = nullptr; },
       "line 1: client has a field this replay does not know: \"colour\""},
      {"request field unknown", [](Json& c) { c["request"]["colour"] = 1; },
       "line 1: request has a field this replay does not know: \"colour\""},
      {"out of another kind", [](Json& c) { c["out"]["status"] = true; }, "line 1: out.status is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json call = RecordedCell();
    c.change(call);
    std::istringstream log(call.dump() + "\n");
    try {
      (void)record::CheckLog(log);
      ADD_FAILURE() << "accepted";
    } catch (const record::LogError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_EQ(e.line, 1u);
    }
  }
}

}  // namespace
