// The entry points through their C++ declarations: the shared object's lifecycle, the type flags, the storage-
// and user-mode results in the host's buffer, SQL mode's texts in the data client, and the batch driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "boundary/entrypoints.h"
#include "boundary/modes.h"
#include "boundary/records.h"
#include "gbk_test_util.h"
#include "host/fake_appclient.h"
#include "host/reportcontext.h"
#include "host/resultobject.h"
#include "material/ffwl.h"

namespace {

constexpr char kParamCount[] = "错误的参数个数";

using Entry = int(VORNIX_STDCALL*)(void*);

// The request points into this struct's own members, so a ModeCall must not be copied or moved
// while the request is in use. The constructor's body runs after all members exist, so
// text.c_str() is valid there although text is declared last.
struct ModeCall {
  FakeAppClient client;
  char buffer[kResultBufferSize + 16];
  TModeRequest request{};

  explicit ModeCall(const std::string& call, const char* reportDate = "200403") : text(call) {
    // No zero byte is left in the buffer, so Result() ends where the entry call wrote its
    // terminator, and leftovers cannot pass for an answer.
    std::memset(buffer, 'x', sizeof buffer);
    request.pClient = &client;
    request.pszCall = text.c_str();
    request.pszReportDate = reportDate;
    request.pResult = buffer;
  }
  std::string Result() const { return std::string(buffer); }
  std::string text;
};

class EntryPoints : public ::testing::Test {
 protected:
  // The shared object outlives a single test. Exiting on both sides makes each test start with
  // SharedObject() null, whatever ran before.
  void SetUp() override { WLJE_IFExit(nullptr); }
  void TearDown() override { WLJE_IFExit(nullptr); }
};

TEST_F(EntryPoints, InitialisationCreatesOneSharedObjectAndExitDestroysIt) {
  EXPECT_EQ(SharedObject(), nullptr);
  EXPECT_EQ(WLJE_IFInit(nullptr), 0);
  TFFWL* first = SharedObject();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(WLPZSL_IFInit(nullptr), 0);
  EXPECT_EQ(SharedObject(), first);  // reused by every family
  EXPECT_BYTES(first->asCategory, "物料类");
  // Any family's exit destroys the object, also one that another family's initialisation created.
  EXPECT_EQ(WLFLSL_IFExit(nullptr), 0);
  EXPECT_EQ(SharedObject(), nullptr);
  EXPECT_EQ(WLJE_IFExit(nullptr), 0);  // a second exit finds nothing to do
}

TEST_F(EntryPoints, EachInitialisationAppliesItsFamilysConfiguration) {
  // The counts match the stored forms: WLJE_(0,0,0,1001,DQYE,0) has six parameters, and
  // WLCBJE_(0,0,0,1001,2001,DFFS,0) has seven because it names two objects.
  struct Case {
    Entry init;
    int paramCount;
    int items;
    const char* firstField;
  } cases[] = {
      {WLJE_IFInit, 6, 1, "DQYE"},   {WLSL_IFInit, 6, 1, "DQYE"},   {WLPZJE_IFInit, 6, 4, "DFFS"},
      {WLPZSL_IFInit, 6, 4, "DFFS"}, {WLCBJE_IFInit, 7, 4, "DFFS"}, {WLCBSL_IFInit, 7, 4, "DFFS"},
      {WLFLJE_IFInit, 6, 1, "DQYE"}, {WLFLSL_IFInit, 6, 1, "DQYE"},
  };
  // No exit comes between the rounds, so each family reconfigures the object the previous one
  // left. Lists that were extended instead of replaced would show up as wrong item counts.
  for (const Case& c : cases) {
    c.init(nullptr);
    TFFWL* f = SharedObject();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->nParamCount, c.paramCount);
    EXPECT_EQ(f->slItems.Count(), c.items);
    EXPECT_EQ(f->slFields[0], c.firstField);
  }
  WLFLJE_IFInit(nullptr);
  EXPECT_EQ(SharedObject()->slFields.IndexOf("WLFL"), 2);
  WLSL_IFInit(nullptr);  // replaced, not extended
  EXPECT_EQ(SharedObject()->slFields.IndexOf("WLFL"), -1);
}

TEST_F(EntryPoints, GetTypeClearsTwoBitsOnly) {
  std::uint32_t flags = 0xFFFF;
  TTypeRequest request{};
  request.pTypeFlags = &flags;
  EXPECT_EQ(WLCBSL_GetType(&request), 0);
  // 0xFFFF without 0x8000 and 0x0008 is 0x7FF7; the other fourteen low bits have to survive.
  EXPECT_EQ(flags, 0x7FF7u);
  request.pTypeFlags = nullptr;
  EXPECT_EQ(WLJE_GetType(&request), 0);
}

TEST_F(EntryPoints, StorageAndUserModeAnswerThroughTheBuffer) {
  // Storage mode fills a short call up to the stored form: WLJE(1001,DQYE) gains three leading
  // zeros and a closing 0. User mode takes them out again. The name in the answer follows the
  // entry point, so WLPZJE_StorageMode turns a WLJE call into WLPZJE_. Refusals put their message
  // into the same buffer.
  struct Case {
    Entry entry;
    const char* call;
    int code;
    const char* result;
  } cases[] = {
      {WLJE_StorageMode, "WLJE(1001,DQYE)", 0, "WLJE_(0,0,0,1001,DQYE,0)"},
      {WLJE_StorageMode, "WLJE(DQYE)", 4096, kParamCount},
      {WLJE_StorageMode, "WLJE(1001,DFFS)", 4096, "错误的取数对象式"},
      {WLCBJE_StorageMode, "WLCBJE(1001,2001,DFFS)", 0, "WLCBJE_(0,0,0,1001,2001,DFFS,0)"},
      // a plain family's call that names WLPZ takes the voucher items
      {WLJE_StorageMode, "WLJE(1001,DFFS,WLBH='WLPZ')", 0, "WLJE_(0,0,0,1001,DFFS,WLBH='WLPZ')"},
      {WLPZJE_StorageMode, "WLJE(1001,DQYE)", 0, "WLPZJE_(0,0,0,1001,DQYE,0)"},
      {WLJE_UserMode, "WLJE_(0,0,0,1001,DQYE,0)", 0, "WLJE(1001,DQYE)"},
      {WLCBSL_UserMode, "WLCBSL_(0,0,0,1001,2001,DFFS,0)", 0, "WLCBSL(1001,2001,DFFS)"},
      {WLJE_UserMode, "", 0, "WLJE()"},
  };
  // The object is set up for WLJE only, so the rows of other families pass only if each entry call
  // brings in its own family's configuration.
  WLJE_IFInit(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    ModeCall call(c.call);
    EXPECT_EQ(c.entry(&call.request), c.code);
    EXPECT_BYTES(call.Result(), c.result);
  }
}

// SetUp has destroyed the object and nothing initialises it here, so the call has to create it
// with seven parameters for its family. It stays alive until an exit.
TEST_F(EntryPoints, ModeCallsWithoutAnObjectMakeOneOnDemand) {
  ModeCall call("WLCBJE(1001,2001,DFFS)");
  EXPECT_EQ(WLCBJE_StorageMode(&call.request), 0);
  EXPECT_BYTES(call.Result(), "WLCBJE_(0,0,0,1001,2001,DFFS,0)");
  ASSERT_NE(SharedObject(), nullptr);
}

TEST_F(EntryPoints, AResultLongerThanTheBufferIsRefusedNotCut) {
  WLJE_IFInit(nullptr);
  const std::string head = "WLJE_(0,0,0,1001,DQYE,WLBH='";
  const std::string tail = "')";
  for (std::size_t length : {kResultTextMax, kResultTextMax + 1}) {
    SCOPED_TRACE(length);
    // The head has 28 characters and the tail 2, so length - 30 letters make the stored form
    // exactly `length` characters long.
    const std::string store = head + std::string(length - head.size() - tail.size(), 'A') + tail;
    // The short head is 7 characters shorter than the stored one. In the refused round the call
    // itself has only kResultTextMax - 6 characters, so the limit is shown to apply to the result,
    // not to the input.
    ModeCall call("WLJE(1001,DQYE,WLBH='" + store.substr(head.size()));
    const int code = WLJE_StorageMode(&call.request);
    if (length == kResultTextMax) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(call.Result(), store);
    } else {
      EXPECT_EQ(code, 4096);
      EXPECT_BYTES(call.Result(), "公式过长");
    }
  }
}

TEST_F(EntryPoints, StorageModeReadsTheReportContextBeforeTheRecordTexts) {
  WLJE_IFInit(nullptr);
  TReportContext context{};
  // The field is a plain char*, hence the cast; writing through it to a literal would be
  // undefined.
  context.pszReportDate = const_cast<char*>("200512");
  ModeCall call("WLJE(1001,DQYE)", "199901");
  call.request.pReport = &context;
  WLJE_StorageMode(&call.request);
  EXPECT_EQ(SharedObject()->asReportDate, "200512");
  // The object holds the address, not a copy, so the context must live as long as the object may
  // read it.
  EXPECT_EQ(SharedObject()->pReport, &context);
}

// The record only borrows the client and the call text; both must outlive its use.
TSqlRequest SqlRequest(FakeAppClient& client, const char* call) {
  TSqlRequest r{};
  r.pClient = &client;
  r.pszCall = call;
  r.pszReportDate = "200403";
  r.nFlags = 0x10;
  return r;
}

TEST_F(EntryPoints, SqlModeStoresStatementAndTraceInTheClient) {
  WLJE_IFInit(nullptr);
  FakeAppClient client;
  TSqlRequest r = SqlRequest(client, "WLJE_(2004,3,0,1001,DQYE,0)");
  EXPECT_EQ(WLJE_SQLMode(&r), 0);
  // Copied now, because the failing call below replaces the client's texts.
  const std::string sql(HostTextView(client.pszSQL)), trace(HostTextView(client.pszTrace));
  EXPECT_NE(sql.find(" from   MMYE"), std::string::npos) << sql;
  EXPECT_EQ(trace.rfind("[函数] WLJE_(2004,3,0,1001,DQYE,0)", 0), 0u) << Hex(trace);
  EXPECT_NE(trace.find(sql), std::string::npos);
  // Bit 4 is left out of the comparison, so 0x10 and 0x14 both pass.
  EXPECT_EQ(SharedObject()->nFlags & ~4u, 0x10u);

  // The client still holds the first call's statement, so the check also shows that a failure
  // overwrites it.
  client.connectSucceeds = false;
  TSqlRequest failing = SqlRequest(client, "WLJE_(2004,3,0,1001,DQYE,ZTBH=002)");
  EXPECT_EQ(WLJE_SQLMode(&failing), 4096);
  EXPECT_EQ(std::string(HostTextView(client.pszSQL)), "select distinct 8 from LSCONF where 2<1");
}

// A result object and its data set that record what is done to them.
struct FakeDataSet final : TClientDataSet {
  // Batch points this at the client's call list, as it does for FakeResult, so calls on three
  // objects form one ordered sequence. It has no default and must be set before the first call.
  std::vector<std::string>* log;
  void VORNIX_STDCALL SetActive(int active) override { log->push_back("Active=" + std::to_string(active)); }
  void VORNIX_STDCALL SetRemoteServer(TAppClient* server) override {
    log->push_back(server == client ? "RemoteServer=client" : "RemoteServer=?");
  }
  void VORNIX_STDCALL SetProviderName(const char* name) override { log->push_back(std::string("Provider=") + name); }
  TAppClient* client = nullptr;
};

struct FakeResult final : TFuncResultObject {
  std::vector<std::string>* log;
  // What IniResult returns; the batch driver is expected to pass it on in bStatus.
  int answer = 1;
  int VORNIX_STDCALL IniResult() override {
    log->push_back("IniResult");
    return answer;
  }
};

// Members point at one another and the request at them, so a Batch stays where it was built.
struct Batch {
  FakeAppClient client;
  TReportContext context{};
  FakeDataSet data;
  FakeResult result;
  TCalcRequest request{};
  std::string formula;

  explicit Batch(std::string f) : formula(std::move(f)) {
    context.pszReportDate = const_cast<char*>("200403");
    context.pszDeptCode = const_cast<char*>("0101");
    data.log = result.log = &client.calls;
    data.client = &client;
    // Starts away from zero, so a 0 after the call proves the driver reset it.
    result.nCounter = 7;
    result.bStatus = 0;
    result.pDataSet = &data;
    request.pClient = &client;
    request.pReport = &context;
    request.pResult = &result;
    request.pszFormula = formula.c_str();
    request.nFlags = 0x20;
  }
};

TEST_F(EntryPoints, BatchBuildsInsideTheBracketAndBindsTheResult) {
  WLJE_IFInit(nullptr);
  Batch b("WLJE_(0,0,0,1001,DQYE,0)");
  EXPECT_EQ(WLPZJE_Calculate(&b.request), 0);
  // the family comes from the entry point, not from the formula's name
  EXPECT_NE(std::string(HostTextView(b.client.pszSQL)).find("PSMMPZ"), std::string::npos);
  std::vector<std::string> bracket;
  // Configuration reads are logged in the same list but are not part of the order under test, so
  // they are dropped.
  for (const std::string& c : b.client.calls) {
    if (c.find("GetSysDate") == std::string::npos && c.find("GetLsCfg") == std::string::npos) bracket.push_back(c);
  }
  EXPECT_EQ(bracket, (std::vector<std::string>{"PrepareCaSQL()", "SetCaSQL()", "Active=0", "RemoteServer=client",
                                               "Provider=CaPvd", "IniResult"}));
  EXPECT_EQ(b.result.nCounter, 0);
  EXPECT_EQ(b.result.bStatus, 1);
  EXPECT_EQ(SharedObject()->nFlags & ~4u, 0x20u);  // the batch request's flag word reaches SQL mode
}

TEST_F(EntryPoints, BatchGoesOnWhenSqlModeFails) {
  WLJE_IFInit(nullptr);
  Batch b("WLJE_(0,0,0,1001,DQYE,ZTBH=9)");
  b.client.connectSucceeds = false;
  // The answer is 0 while bStatus starts at 1, so the 0 found later can only have been written by
  // the call.
  b.result.answer = 0;
  b.result.bStatus = 1;
  // The batch reports success even though SQL mode failed, and the result is still bound.
  EXPECT_EQ(WLJE_Calculate(&b.request), 0);
  EXPECT_EQ(b.client.calls.back(), "IniResult");
  EXPECT_NE(std::find(b.client.calls.begin(), b.client.calls.end(), "SetCaSQL()"), b.client.calls.end());
  EXPECT_EQ(b.result.bStatus, 0);
}

TEST_F(EntryPoints, BatchRefusesAFormulaWhoseMacrosGrowWithoutEndAndStillClosesTheBracket) {
  WLJE_IFInit(nullptr);
  // The login date brings the call back twice, so every pass doubles the formula.
  Batch b("WLJE_(0,0,0,1001,DQYE,WLBH=MACRO(@NR@))");
  HostTextAssign(b.client.pszLoginDate, "@@MACRO(@NR@)+MACRO(@NR@)");
  HostTextAssign(b.client.pszSQL, "select the previous cell's statement");
  b.result.answer = 0;
  EXPECT_EQ(WLJE_Calculate(&b.request), 0);
  // Compared unfiltered: the refusal comes before any GetSysDate or GetLsCfg read.
  EXPECT_EQ(b.client.calls, (std::vector<std::string>{"PrepareCaSQL()", "SetCaSQL()", "Active=0",
                                                      "RemoteServer=client", "Provider=CaPvd", "IniResult"}));
  EXPECT_BYTES(HostTextView(b.client.pszSQL), "select distinct 8 from LSCONF where 2<1");
  // The trace quotes the formula as it was passed in, not its expanded text.
  EXPECT_BYTES(HostTextView(b.client.pszTrace), "[函数] " + b.formula + "[取数] 公式过长");
  EXPECT_EQ(b.result.nCounter, 0);
}

TEST_F(EntryPoints, BatchExpandsTheDepartmentMacro) {
  WLJE_IFInit(nullptr);
  // The lower-case name must come out as WLJE_, and @BMBH@ as the context's pszDeptCode, 0101.
  Batch b("wlje_(0,0,0,@BMBH@,DQYE,0)");
  WLJE_Calculate(&b.request);
  EXPECT_EQ(SharedObject()->asStoreText, "WLJE_(0,0,0,0101,DQYE,0)");
}

}  // namespace
