// The recording library alone, in front of a fake target (fake_target.c): each test loads its own copy of the
// recorder, so that each starts with its own target and log as a host process would.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <vornix/vornix.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "hex.h"

namespace {

using Json = nlohmann::json;

// Binary mode keeps the bytes as they were written. A file that cannot be opened reads as an empty
// string, so a missing log shows up as a failed expectation in the test, not as an error here.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The host: a client, a report, a result object and its data set, each noting what the library did to it.
struct Host;

// `c` has to stay the first member: the operations get only a pointer to the `VornixClient` and
// cast it back to the `HostClient` around it to reach `host`. The data set and result wrappers
// below rely on the same layout.
struct HostClient {
  VornixClient c{};
  Host* host;
};

struct HostDataSet {
  VornixDataSet d{};
  Host* host;
};

struct HostResult {
  VornixResult r{};
  Host* host;
};

// The client's year points into `year` or `switchedYear`, and the wrappers point back at the Host
// itself, so a Host must stay where it was built: a copy or a move would leave these pointers on
// the old object.
struct Host {
  HostClient client{};
  VornixReport report{};
  HostDataSet dataSet{};
  HostResult result{};
  std::vector<std::string> calls;  // the operations in order, with what they saw
  std::string year = "2004", switchedYear = "2005";
  // Stays null as long as every client operation is called with the host's own client; otherwise
  // it keeps the last other pointer seen.
  const VornixClient* wrongSelf = nullptr;

  Host();
  // The three texts are allocated by the library and left with the host, which frees them here.
  // The year is not freed, since it points into this object's own strings.
  ~Host() {
    std::free(client.c.pszSQL);
    std::free(client.c.pszTrace);
    std::free(client.c.pszClientCode);
  }
};

Host& Of(VornixClient* self) {
  Host& h = *reinterpret_cast<HostClient*>(self)->host;
  if (self != &h.client.c) h.wrongSelf = self;
  return h;
}

// Besides noting the call, this changes a client member while the library is still inside its own
// call. The fake target builds its trace after this returns, so a trace ending in 2005 proves that
// the change reached it.
int VORNIX_CALL SetMulTyDB(VornixClient* self, int kind, const char* code, int) {
  Host& h = Of(self);
  h.calls.push_back("SetMulTyDB " + std::to_string(kind) + " " + code);
  // The switched account set's year: the library must see it at once.
  self->pszCurrentYear = h.switchedYear.data();
  return 1;
}
// The answer is fixed and does not follow the switched year: after SetMulTyDB the client's year is
// 2005, yet the storage text still carries 2004.
const char* VORNIX_CALL GetSysDate(VornixClient* self, int kind) {
  Of(self).calls.push_back("GetSysDate " + std::to_string(kind));
  return "2004";
}
const char* VORNIX_CALL GetLsCfg(VornixClient* self, const char* key, const char* def) {
  Of(self).calls.push_back(std::string("GetLsCfg ") + key + " " + def);
  return "v";
}
const char* VORNIX_CALL GetLsCfgForYear(VornixClient* self, const char* key, const char*, const char* suffix, int) {
  Of(self).calls.push_back(std::string("GetLsCfgForYear ") + key + " " + suffix);
  return "800";
}
void VORNIX_CALL PrepareCaSQL(VornixClient* self) { Of(self).calls.push_back("PrepareCaSQL"); }
// As the real host's: it reads the statement the library left.
void VORNIX_CALL SetCaSQL(VornixClient* self) {
  // A null statement is noted as "(null)", because appending a null pointer to a std::string is
  // undefined.
  Of(self).calls.push_back(std::string("SetCaSQL sees ") + (self->pszSQL != nullptr ? self->pszSQL : "(null)"));
}
constexpr VornixClientOps kClientOps = {SetMulTyDB, GetSysDate, GetLsCfg, GetLsCfgForYear, PrepareCaSQL, SetCaSQL};

Host& OfSet(VornixDataSet* self) { return *reinterpret_cast<HostDataSet*>(self)->host; }
void VORNIX_CALL SetActive(VornixDataSet* self, int active) {
  OfSet(self).calls.push_back("SetActive " + std::to_string(active));
}
void VORNIX_CALL SetRemoteServer(VornixDataSet* self, VornixClient* server) {
  Host& h = OfSet(self);
  // Compared by address, so a different client object with equal contents would be noted as
  // "another".
  h.calls.push_back(server == &h.client.c ? "SetRemoteServer the host's client" : "SetRemoteServer another");
}
void VORNIX_CALL SetProviderName(VornixDataSet* self, const char* name) {
  OfSet(self).calls.push_back(std::string("SetProviderName ") + name);
}
constexpr VornixDataSetOps kDataSetOps = {SetActive, SetRemoteServer, SetProviderName};

// The counter and the statement are read at the time of the call. The host starts with counter 7
// and the target sets it to 0 first, so "counter 0" shows that the target's write was visible
// before this operation ran. The answer 1 is what makes the target set the status to 1.
int VORNIX_CALL IniResult(VornixResult* self) {
  Host& h = *reinterpret_cast<HostResult*>(self)->host;
  h.calls.push_back("IniResult counter " + std::to_string(self->nCounter) + " sql " +
                    (h.client.c.pszSQL != nullptr ? h.client.c.pszSQL : "(null)"));
  return 1;
}
constexpr VornixResultOps kResultOps = {IniResult};

// Defined after the operation tables because it takes their addresses. Counter 7 is nonzero so
// that the target's reset can be seen, and `date` is static so that the report's pointer outlives
// the constructor.
Host::Host() {
  client.host = dataSet.host = result.host = this;
  client.c.ops = &kClientOps;
  client.c.nPeriodCount = 12;
  client.c.pszCurrentYear = year.data();
  dataSet.d.ops = &kDataSetOps;
  result.r.ops = &kResultOps;
  result.r.nCounter = 7;
  result.r.pDataSet = &dataSet.d;
  static char date[] = "200403";
  report.pszReportDate = date;
}

// One copy of a library, loaded on its own.
class Loaded {
 public:
  // RTLD_LOCAL keeps each library's symbols to itself, which matters because the recorder and the
  // target export the same entry names into one process.
  explicit Loaded(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~Loaded() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;
  // A missing entry fails the test and answers -1, so that a null symbol is not called.
  int Call(const char* entry, void* request) {
    void* symbol = dlsym(handle_, entry);
    if (symbol == nullptr) ADD_FAILURE() << entry << " not found";
    return symbol == nullptr ? -1 : reinterpret_cast<VornixEntry>(symbol)(request);
  }
  [[nodiscard]] bool ok() const { return handle_ != nullptr; }

 private:
  void* handle_;
};

// Standard error of the test process, caught into a file for the time the object lives.
class CaughtStderr {
 public:
  // Descriptor 2 is duplicated before it is redirected, so that Release can put it back. After
  // dup2 the file stays open as descriptor 2, and `fd` itself is no longer needed.
  explicit CaughtStderr(const std::string& path) : path_(path), saved_(dup(2)) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    close(fd);
  }
  ~CaughtStderr() { Release(); }
  CaughtStderr(const CaughtStderr&) = delete;
  CaughtStderr& operator=(const CaughtStderr&) = delete;
  // Restores standard error the first time only; -1 marks it as done, so the destructor may run
  // after an explicit call. The file is read after the restore, when nothing more is being sent to
  // it.
  std::string Release() {
    if (saved_ >= 0) {
      dup2(saved_, 2);
      close(saved_);
      saved_ = -1;
    }
    return ReadFile(path_);
  }

 private:
  std::string path_;
  int saved_;
};

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp puts the chosen name over the X's.
    char pattern[] = "/tmp/vornix-record-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  // Environment variables belong to the whole process, so they are cleared here to keep one test's
  // target and log from reaching the next.
  void TearDown() override {
    unsetenv("VORNIX_RECORD_TARGET");
    unsetenv("VORNIX_RECORD_LOG");
    std::filesystem::remove_all(dir_);
  }

  // A fresh recorder in front of `target`, logging to `log` (empty: no log).
  std::string Recorder(const std::string& target, const std::string& log) {
    // dlopen gives back the library already loaded when asked for the same file again, with its
    // static state. A new file for each recorder gives each one its own state.
    static int copies = 0;
    const std::string path = dir_ + "/recorder" + std::to_string(++copies) + ".so";
    std::filesystem::copy_file(VORNIX_RECORDER_PATH, path);
    // These settings hold until the next Recorder call or TearDown, so a recorder should be loaded
    // and used before another is prepared.
    setenv("VORNIX_RECORD_TARGET", target.c_str(), 1);
    if (log.empty()) {
      unsetenv("VORNIX_RECORD_LOG");
    } else {
      setenv("VORNIX_RECORD_LOG", log.c_str(), 1);
    }
    return path;
  }

  std::string dir_;
};

// Members not set here stay zero. The request only borrows the host's objects and the formula, so
// both must outlive the call.
VornixCalcRequest CalcOf(Host& h, const char* formula) {
  VornixCalcRequest r{};
  r.pClient = &h.client.c;
  r.pszFormula = formula;
  r.pReport = &h.report;
  r.pResult = &h.result.r;
  return r;
}

// Two equal hosts make the same calls, one on the target itself and one through the recorder, and
// must note the same things. The literal list is checked as well, so two hosts that were equally
// wrong, or both empty, would not pass.
TEST_F(RecorderTest, TheHostSeesWhatTheTargetAloneGivesIt) {
  Host direct, recorded;
  Loaded target(VORNIX_FAKE_TARGET_PATH);
  Loaded recorder(Recorder(VORNIX_FAKE_TARGET_PATH, dir_ + "/calls.log"));
  ASSERT_TRUE(target.ok() && recorder.ok());
  for (Host* h : {&direct, &recorded}) {
    Loaded& library = h == &direct ? target : recorder;
    VornixCalcRequest calc = CalcOf(*h, "WLJE_(0,0,0,1001,DQYE,0)");
    EXPECT_EQ(library.Call("WLJE_Calculate", &calc), VORNIX_OK);
    char buffer[VORNIX_RESULT_BUFFER_SIZE] = {};
    VornixModeRequest mode{};
    mode.pClient = &h->client.c;
    mode.pszCall = "WLJE(1001,DQYE)";
    mode.pResult = buffer;
    EXPECT_EQ(library.Call("WLJE_StorageMode", &mode), VORNIX_OK);
    // Appended to the noted operations so that the comparison below covers the returned text too.
    h->calls.push_back(std::string("result buffer ") + buffer);
  }
  EXPECT_EQ(recorded.calls, direct.calls);
  EXPECT_EQ(recorded.calls, (std::vector<std::string>{
                                "PrepareCaSQL", "GetLsCfg K d", "GetLsCfgForYear MANDT 2004", "SetMulTyDB 12 002",
                                "SetCaSQL sees select v", "SetActive 0", "SetRemoteServer the host's client",
                                "SetProviderName CaPvd", "IniResult counter 0 sql select v", "GetSysDate 0",
                                "result buffer S|WLJE(1001,DQYE)|2004|12"}));
  EXPECT_EQ(recorded.wrongSelf, nullptr);
  // The library's texts reach the host's members, the switched year was seen by the library at once.
  EXPECT_STREQ(recorded.client.c.pszSQL, "select v");
  EXPECT_STREQ(recorded.client.c.pszTrace, "trace WLJE_(0,0,0,1001,DQYE,0) 2005");
  EXPECT_STREQ(recorded.client.c.pszClientCode, "800");
  // Compared as pointers: the host's own assignment inside SetMulTyDB must survive the call, not
  // merely a text that reads the same.
  EXPECT_EQ(recorded.client.c.pszCurrentYear, recorded.switchedYear.data());
  EXPECT_EQ(recorded.result.r.nCounter, 0);
  EXPECT_EQ(recorded.result.r.bStatus, 1);
  EXPECT_EQ(direct.result.r.bStatus, 1);
}

TEST_F(RecorderTest, TheLogHoldsTheCallItsMembersItsOperationsAndItsOutcome) {
  const std::string log = dir_ + "/calls.log";
  // Declared outside the inner block, so the host outlives the recorder, which is unloaded before
  // the log is read.
  Host h;
  {
    Loaded recorder(Recorder(VORNIX_FAKE_TARGET_PATH, log));
    VornixCalcRequest calc = CalcOf(h, "W1");
    calc.nFlags = 3;
    ASSERT_EQ(recorder.Call("WLJE_Calculate", &calc), VORNIX_OK);
    ASSERT_EQ(recorder.Call("WLJE_IFExit", nullptr), VORNIX_OK);  // the end of a session writes the log out
  }
  std::istringstream lines(ReadFile(log));
  std::string header, call, exit, rest;
  ASSERT_TRUE(std::getline(lines, header) && std::getline(lines, call) && std::getline(lines, exit));
  // A call with a null request has no client, report or result sections, only its empty operations
  // and its code.
  EXPECT_EQ(exit, R"({"entry":"WLJE_IFExit","request":null,"ops":[],"out":{"code":0}})");
  EXPECT_FALSE(std::getline(lines, rest));
  const Json head = Json::parse(header);
  EXPECT_EQ(head["vornix_record"], VORNIX_VERSION);
  EXPECT_EQ(head["format"], 2);
  EXPECT_EQ(head["target"], VORNIX_FAKE_TARGET_PATH);

  const Json j = Json::parse(call);
  EXPECT_EQ(j["entry"], "WLJE_Calculate");
  // Texts are logged in hex and numbers as they are: "W1" is the bytes 0x57 0x31 and is written as
  // "5731". A null pointer becomes a JSON null, which keeps it apart from an empty text.
  EXPECT_EQ(j["request"], (Json{{"formula", Hex("W1")}, {"further", nullptr}, {"flags", 3}}));
  EXPECT_EQ(j["client"]["periods"], 12);
  // The members are logged as they stood before the call: 2004 here, although SetMulTyDB switches
  // the year to 2005 later in the same line.
  EXPECT_EQ(j["client"]["year"], Hex("2004"));
  EXPECT_EQ(j["client"]["client_code"], nullptr);
  EXPECT_EQ(j["client"]["sql"], nullptr);
  EXPECT_EQ(j["report"]["report_date"], Hex("200403"));
  EXPECT_EQ(j["result"], (Json{{"counter", 7}, {"status", 0}, {"data_set", true}}));
  // What the host sees is written where it changes only: the client's nulls at PrepareCaSQL, the statement from
  // SetCaSQL on.
  const Json seenStatement = {{"client_code", Hex("800")}, {"sql", Hex("select v")}, {"trace", Hex("trace W1 2005")}};
  // The target runs its statement mode inside Calculate, so the configuration and account-set
  // operations appear in this one list, between PrepareCaSQL and SetCaSQL.
  EXPECT_EQ(j["ops"], (Json::array({
                          {{"op", "PrepareCaSQL"}, {"seen", Json::object()}},
                          {{"op", "GetLsCfg"}, {"key", Hex("K")}, {"default", Hex("d")}, {"answer", Hex("v")}},
                          {{"op", "GetLsCfgForYear"}, {"key", Hex("MANDT")}, {"default", Hex("000")},
                           {"suffix", Hex("2004")}, {"kind", 0}, {"answer", Hex("800")}},
                          {{"op", "SetMulTyDB"}, {"kind", 12}, {"code", Hex("002")}, {"reserved", 0}, {"answer", 1},
                           {"set", {{"year", Hex("2005")}}}},
                          {{"op", "SetCaSQL"}, {"seen", seenStatement}},
                          {{"op", "SetActive"}, {"active", 0}},
                          {{"op", "SetRemoteServer"}, {"server", "client"}},
                          {{"op", "SetProviderName"}, {"name", Hex("CaPvd")}},
                          {{"op", "IniResult"}, {"counter", 0}, {"seen", Json::object()}, {"answer", 1}},
                      })));
  // No texts appear here, because nothing changed after SetCaSQL showed them.
  EXPECT_EQ(j["out"], (Json{{"code", 0}, {"counter", 0}, {"status", 1}}));
  EXPECT_EQ(call.find("0x"), std::string::npos);  // no pointer values
}

// Each written text is in the line where it differs from the last value the line holds for it (the client's
// before the call, or an earlier operation's), compared by content: the fake target allocates each statement anew.
TEST_F(RecorderTest, AWrittenTextIsLoggedWhereItChangesAndLeftOutWhereTheLineHoldsItAlready) {
  const std::string log = dir_ + "/calls.log";
  const Json nothing = Json::object();
  const Json statementW1 = {{"client_code", Hex("800")}, {"sql", Hex("select v")}, {"trace", Hex("trace W1 2005")}};
  struct Case {
    const char* formula;
    Json client;                   // its written texts before the call
    Json prepare, bind, initiate;  // seen at PrepareCaSQL, SetCaSQL and IniResult
  };
  const Case cases[] = {
      {"W1", {{"client_code", nullptr}, {"sql", nullptr}, {"trace", nullptr}}, nothing, statementW1, nothing},
      {"W1", statementW1, nothing, nothing, nothing},                             // the same texts, new allocations
      {"W2", statementW1, nothing, {{"trace", Hex("trace W2 2005")}}, nothing},  // only the trace changes
  };
  // One host serves all the cases, so each call starts with the texts the previous one left. That
  // is why the second and third cases expect the texts of "W1" before the call, and why the client
  // code is asked for in the first call only.
  Host h;
  {
    Loaded recorder(Recorder(VORNIX_FAKE_TARGET_PATH, log));
    for (const Case& c : cases) {
      VornixCalcRequest calc = CalcOf(h, c.formula);
      ASSERT_EQ(recorder.Call("WLJE_Calculate", &calc), VORNIX_OK);
    }
    ASSERT_EQ(recorder.Call("WLJE_IFExit", nullptr), VORNIX_OK);
  }
  EXPECT_STREQ(h.client.c.pszTrace, "trace W2 2005");
  std::istringstream lines(ReadFile(log));
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));  // the header
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula + c.client.dump());
    ASSERT_TRUE(std::getline(lines, line));
    const Json j = Json::parse(line);
    for (const char* key : {"client_code", "sql", "trace"}) EXPECT_EQ(j["client"][key], c.client[key]) << key;
    std::map<std::string, Json> seen;  // by operation (the client code is asked for only once)
    for (const Json& op : j["ops"]) {
      if (op.contains("seen")) seen[op["op"]] = op["seen"];
    }
    // Comparing the whole map also checks that no other operation carries a "seen" field.
    EXPECT_EQ(seen, (std::map<std::string, Json>{
                        {"PrepareCaSQL", c.prepare}, {"SetCaSQL", c.bind}, {"IniResult", c.initiate}}));
    EXPECT_EQ(j["out"], (Json{{"code", 0}, {"counter", 0}, {"status", 1}}));
  }
}

TEST_F(RecorderTest, WithoutALogItOnlyForwards) {
  Host h;
  Loaded recorder(Recorder(VORNIX_FAKE_TARGET_PATH, ""));
  VornixCalcRequest calc = CalcOf(h, "W1");
  EXPECT_EQ(recorder.Call("WLJE_Calculate", &calc), VORNIX_OK);
  EXPECT_STREQ(h.client.c.pszSQL, "select v");
  EXPECT_TRUE(std::filesystem::is_empty(dir_) || !std::filesystem::exists(dir_ + "/calls.log"));
}

TEST_F(RecorderTest, ALogThatCannotBeWrittenIsToldOnceAndTheCallsStillAnswer) {
  Host h;
  // Set up before the recorder is loaded and released after it is unloaded, so messages from
  // either moment are caught too.
  CaughtStderr caught(dir_ + "/stderr");
  {
    Loaded recorder(Recorder(VORNIX_FAKE_TARGET_PATH, dir_));  // a directory
    for (int i = 0; i < 2; ++i) {
      VornixCalcRequest calc = CalcOf(h, "W1");
      EXPECT_EQ(recorder.Call("WLJE_Calculate", &calc), VORNIX_OK);
    }
  }
  const std::string err = caught.Release();
  EXPECT_STREQ(h.client.c.pszSQL, "select v");
  EXPECT_EQ(h.result.r.bStatus, 1);
  // The whole output is compared, so a second message from the second call would fail the test.
  EXPECT_EQ(err, "vornix-record: cannot open the log " + dir_ + ": Is a directory; the calls are not recorded\n");
}

// The reason goes where each call has room for it: the result buffer for the storage mode, the
// client's trace for the statement mode. IFInit with a null request has only its return code.
TEST_F(RecorderTest, ATargetThatCannotBeLoadedFailsEachCallWithItsReason) {
  Host h;
  CaughtStderr caught(dir_ + "/stderr");
  Loaded recorder(Recorder(dir_ + "/missing.so", dir_ + "/calls.log"));
  char buffer[VORNIX_RESULT_BUFFER_SIZE] = {};
  VornixModeRequest mode{};
  mode.pClient = &h.client.c;
  mode.pszCall = "WLJE(1001,DQYE)";
  mode.pResult = buffer;
  EXPECT_EQ(recorder.Call("WLJE_StorageMode", &mode), VORNIX_FAILED);
  VornixSqlRequest sql{};
  sql.pClient = &h.client.c;
  sql.pszCall = "WLJE_(0,0,0,1001,DQYE,0)";
  EXPECT_EQ(recorder.Call("WLJE_SQLMode", &sql), VORNIX_FAILED);
  EXPECT_EQ(recorder.Call("WLJE_IFInit", nullptr), VORNIX_FAILED);
  const std::string err = caught.Release();

  const std::string reason = "vornix-record: cannot load the library " + dir_ + "/missing.so: ";
  // Only the beginning is compared, since the loader's own wording follows it.
  EXPECT_EQ(std::string(buffer).substr(0, reason.size()), reason);
  // The 7 counts the bytes in front of the reason: two brackets, the four bytes between them and a
  // space.
  EXPECT_EQ(std::string(h.client.c.pszTrace).substr(0, 7 + reason.size()), "[\xC8\xA1\xCA\xFD] " + reason);
  EXPECT_EQ(h.client.c.pszSQL, nullptr);
  EXPECT_EQ(err.substr(0, reason.size()), reason);
  // A single line end for three failed calls: standard error is told once, while each call still
  // fails.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

}  // namespace
