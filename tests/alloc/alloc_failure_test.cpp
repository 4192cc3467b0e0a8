// Memory running out inside an entry call: the Nth allocation of a storage-, user-, SQL-mode and batch call
// fails, for every N up to the number the call makes. Each call then answers its documented failure (or, where
// the library can do without the memory, its usual answer), writes only into its records, leaves the client's
// text members valid and leaks nothing. The program replaces operator new and wraps malloc and free (linked with
// --wrap), so it counts and fails every allocation of the library, its own and its host texts alike.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "boundary/entrypoints.h"
#include "boundary/records.h"
#include "gbk_test_util.h"
#include "host/appclient.h"
#include "host/hosttext.h"
#include "host/reportcontext.h"
#include "host/resultobject.h"

extern "C" void* __real_malloc(std::size_t size);
extern "C" void __real_free(void* p);

namespace {

// The allocator's switch: while armed and not paused, allocation number `failAt` fails.
struct Injection {
  bool armed = false;
  int paused = 0;  // the host's own code runs (its allocations are not the library's)
  long seen = 0;
  long failAt = 0;
  long live = 0;  // allocations not yet freed, of every kind
};
Injection g;

bool FailsNow() {
  if (!g.armed || g.paused != 0) return false;
  return ++g.seen == g.failAt;
}

void* Allocate(std::size_t size) {
  void* p = __real_malloc(size == 0 ? 1 : size);
  if (p != nullptr) ++g.live;
  return p;
}

void Release(void* p) {
  if (p == nullptr) return;
  --g.live;
  __real_free(p);
}

}  // namespace

extern "C" void* __wrap_malloc(std::size_t size) { return FailsNow() ? nullptr : Allocate(size); }
extern "C" void __wrap_free(void* p) { Release(p); }

void* operator new(std::size_t size) {
  if (FailsNow()) throw std::bad_alloc();
  void* p = Allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return FailsNow() ? nullptr : Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return FailsNow() ? nullptr : Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace {

constexpr char kNoRows[] = "select distinct 8 from LSCONF where 2<1";
constexpr char kNoMemory[] = "内存不足";
constexpr char kNoMemoryTrace[] = "[取数] 内存不足";

// The host's code is not the library's: its allocations run unfailed and uncounted.
struct HostCode {
  HostCode() { ++g.paused; }
  ~HostCode() { --g.paused; }
  HostCode(const HostCode&) = delete;
  HostCode& operator=(const HostCode&) = delete;
};

class Client final : public TAppClient {
 public:
  Client() {
    std::fill(std::begin(reserved0), std::end(reserved0), 0);
    std::fill(std::begin(reserved1), std::end(reserved1), 0);
    std::fill(std::begin(reserved2), std::end(reserved2), 0);
    std::fill(std::begin(reserved3), std::end(reserved3), 0);
    std::fill(std::begin(reserved4), std::end(reserved4), 0);
    std::fill(std::begin(reserved5), std::end(reserved5), 0);
    pszClientCode = pszModule = pszSQL = pszTrace = nullptr;
    nPeriodCount = 12;
    pszCurrentYear = HostTextAlloc("2004");
    pszLoginDate = HostTextAlloc("20040315");
    pszOwnUnitCode = HostTextAlloc("0101");
    pszOwnUnitName = HostTextAlloc("总公司");
    // The previous cell's statement: a call must never leave it standing for its own.
    pszSQL = HostTextAlloc("select 'the previous cell'");
    pszTrace = HostTextAlloc("[函数] the previous cell");
  }
  ~Client() {
    for (char* text :
         {pszClientCode, pszCurrentYear, pszLoginDate, pszModule, pszOwnUnitCode, pszOwnUnitName, pszSQL, pszTrace}) {
      HostTextFree(text);
    }
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  int VORNIX_STDCALL SetMulTyDB(int, const char*, int) override {
    HostCode host;
    calls.push_back("SetMulTyDB");
    return 1;
  }
  const char* VORNIX_STDCALL GetSysDate(int) override { return "2004"; }
  const char* VORNIX_STDCALL GetLsCfg(const char*, const char* defaultValue) override { return defaultValue; }
  const char* VORNIX_STDCALL GetLsCfgForYear(const char*, const char* defaultValue, const char*, int) override {
    return defaultValue;
  }
  void VORNIX_STDCALL PrepareCaSQL() override {
    HostCode host;
    calls.push_back("PrepareCaSQL");
  }
  void VORNIX_STDCALL SetCaSQL() override {
    HostCode host;
    calls.push_back("SetCaSQL");
    statementAtSetCaSQL = std::string(HostTextView(pszSQL));
    traceAtSetCaSQL = std::string(HostTextView(pszTrace));
  }

  // Every text member reads as a whole text (a freed or stale one trips the sanitizers).
  [[nodiscard]] std::size_t TextBytes() const {
    std::size_t n = 0;
    for (const char* text :
         {pszClientCode, pszCurrentYear, pszLoginDate, pszModule, pszOwnUnitCode, pszOwnUnitName, pszSQL, pszTrace}) {
      n += HostTextView(text).size();
    }
    return n;
  }

  std::vector<std::string> calls;
  std::string statementAtSetCaSQL, traceAtSetCaSQL;
};

class DataSet final : public TClientDataSet {
 public:
  void VORNIX_STDCALL SetActive(int) override {}
  void VORNIX_STDCALL SetRemoteServer(TAppClient*) override {}
  void VORNIX_STDCALL SetProviderName(const char*) override {}
};

class Result final : public TFuncResultObject {
 public:
  explicit Result(Client* client) : client_(client) {
    std::fill(std::begin(reserved0), std::end(reserved0), 0);
    std::fill(std::begin(reserved1), std::end(reserved1), 0);
    std::fill(std::begin(reserved2), std::end(reserved2), 0);
    nCounter = 7;
    bStatus = 0;
    pDataSet = &data_;
  }
  int VORNIX_STDCALL IniResult() override {
    HostCode host;
    client_->calls.push_back("IniResult");
    return 1;
  }

 private:
  Client* client_;
  DataSet data_;
};

// What one call gave.
struct Outcome {
  int code = -1;
  std::string text;       // the host buffer (storage and user mode)
  std::string statement;  // the client's SQL text (SQL mode) or the one it held at SetCaSQL (batch)
  std::string trace;
  std::vector<std::string> calls;
};

// One call on a fresh shared object and client, with allocation `failAt` failing (0: none). The allocations
// counted are those of the entry call alone.
template <typename Call>
Outcome Calling(long failAt, Call call) {
  Outcome out;
  {
    Client client;
    WLJE_IFInit(nullptr);
    g = Injection{false, 0, 0, failAt, g.live};
    g.armed = true;
    call(client, out);
    g.armed = false;
    (void)client.TextBytes();
    out.calls = client.calls;
    WLJE_IFExit(nullptr);
  }
  return out;
}

// The number of allocations a call makes when none fails.
template <typename Call>
long AllocationsOf(Call call) {
  long seen = 0;
  {
    Client client;
    WLJE_IFInit(nullptr);
    g = Injection{true, 0, 0, 0, g.live};
    Outcome ignored;
    call(client, ignored);
    seen = g.seen;
    g.armed = false;
    WLJE_IFExit(nullptr);
  }
  return seen;
}

// Runs `call` once for every allocation it makes, that allocation failing, and `check`s each outcome against
// the outcome of the call without a failure.
template <typename Call, typename Check>
void FailEachAllocation(Call call, Check check) {
  const Outcome reference = Calling(0, call);
  const long count = AllocationsOf(call);
  ASSERT_GT(count, 0);
  for (long n = 1; n <= count && !::testing::Test::HasFailure(); ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(count) + " fails");
    const long before = g.live;
    {
      const Outcome failed = Calling(n, call);
      check(reference, failed);
    }
    EXPECT_EQ(g.live, before) << "the call leaked";
  }
}

TEST(AllocationFailure, StorageAndUserModeAnswerOutOfMemoryOrTheirForm) {
  struct Case {
    const char* mode;
    int(VORNIX_STDCALL* entry)(void*);
    const char* call;
  } cases[] = {
      {"storage", &WLJE_StorageMode, "WLJE(2004,3,1001,DQYE,WLBH LIKE '1001%' AND GSDM='1000')"},
      {"user", &WLPZJE_UserMode, "WLPZJE_(2004,3,0,1001,DFFS,WLBH='1')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    FailEachAllocation(
        [&c](Client& client, Outcome& out) {
          char buffer[kResultBufferSize];
          TModeRequest r{};
          r.pClient = &client;
          r.pszCall = c.call;
          r.pszReportDate = "200403";
          r.pResult = buffer;
          out.code = c.entry(&r);
          HostCode host;
          out.text = buffer;
        },
        [](const Outcome& reference, const Outcome& failed) {
          EXPECT_EQ(reference.code, 0);
          if (failed.code == 0) {
            EXPECT_BYTES(failed.text, reference.text);
          } else {
            EXPECT_EQ(failed.code, 4096);
            EXPECT_BYTES(failed.text, kNoMemory);
          }
        });
  }
}

TEST(AllocationFailure, SqlModeStoresTheWholeStatementOrTheNoRowsStatement) {
  FailEachAllocation(
      [](Client& client, Outcome& out) {
        TSqlRequest r{};
        r.pClient = &client;
        r.pszCall = "WLCBJE_(2004,3,0101,1001,100010,DFFS,ZTBH=002 AND WLBH LIKE '1%')";
        r.pszReportDate = "200403";
        r.pszDefUnit = "0101";
        out.code = WLCBJE_SQLMode(&r);
        HostCode host;
        out.statement = std::string(HostTextView(client.pszSQL));
        out.trace = std::string(HostTextView(client.pszTrace));
      },
      [](const Outcome& reference, const Outcome& failed) {
        EXPECT_EQ(reference.code, 0);
        if (failed.code == 0) {
          EXPECT_BYTES(failed.statement, reference.statement);
          EXPECT_BYTES(failed.trace, reference.trace);
        } else {
          EXPECT_EQ(failed.code, 4096);
          EXPECT_BYTES(failed.statement, kNoRows);
          EXPECT_BYTES(failed.trace, kNoMemoryTrace);
        }
      });
}

TEST(AllocationFailure, BatchGoesThroughTheBracketWithTheStatementOrTheNoRowsStatement) {
  FailEachAllocation(
      [](Client& client, Outcome& out) {
        TReportContext context{};
        context.pszReportDate = const_cast<char*>("200403");
        context.pszDeptCode = const_cast<char*>("0101");
        Result result(&client);
        TCalcRequest r{};
        r.pClient = &client;
        r.pszFormula = "WLJE_(0,0,0,MACRO('@JYGSXZ@'),DQYE,WLBH<>MACRO('@NY@@NM@'))";
        r.pReport = &context;
        r.pResult = &result;
        out.code = WLJE_Calculate(&r);
        HostCode host;
        out.statement = client.statementAtSetCaSQL;
        out.trace = client.traceAtSetCaSQL;
        out.text = std::to_string(result.nCounter) + "," + std::to_string(result.bStatus);
      },
      [](const Outcome& reference, const Outcome& failed) {
        EXPECT_EQ(failed.code, 0);
        // The bracket is opened and closed once, and the result bound, whatever failed.
        EXPECT_EQ(failed.calls, (std::vector<std::string>{"PrepareCaSQL", "SetCaSQL", "IniResult"}));
        EXPECT_EQ(failed.text, "0,1");
        if (failed.statement != reference.statement) {
          EXPECT_BYTES(failed.statement, kNoRows);
          EXPECT_BYTES(failed.trace, kNoMemoryTrace);
        } else {
          EXPECT_BYTES(failed.trace, reference.trace);
        }
      });
}

}  // namespace
