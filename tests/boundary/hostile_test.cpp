// The attacks of the shared corpus through the entry points of all eight families: SQL mode refuses each in the
// object and in the item position, storage mode refuses each object expression, and every legitimate expression
// still goes through into the statement.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "boundary/entrypoints.h"
#include "boundary/records.h"
#include "cli/hostile_corpus.h"
#include "gbk_test_util.h"
#include "host/fake_appclient.h"
#include "pubfunc/pubfunc.h"

namespace {

using Entry = int(VORNIX_STDCALL*)(void*);
using corpus::Call;
using corpus::Position;

// The condition 2<1 never holds, so a refused call still leaves a statement that can be run and
// gives no rows.
constexpr char kNoRows[] = "select distinct 8 from LSCONF where 2<1";
constexpr char kConditionMessage[] = "错误的取数条件";
constexpr char kItemMessage[] = "错误的取数对象式";

// The entry points of corpus::kFamilies, in the same order, and what each family's items stand for in the
// statement.
struct Entries {
  Entry sqlMode;
  Entry storageMode;
  // Takes the place of {} in the text a legitimate expression is expected to leave in the
  // statement.
  const char* valueColumn;
};

constexpr Entries kEntries[] = {
    {WLJE_SQLMode, WLJE_StorageMode, "YEB.SALK3"},     {WLSL_SQLMode, WLSL_StorageMode, "YEB.LBKUM"},
    {WLPZJE_SQLMode, WLPZJE_StorageMode, "YEB.DMBTR"}, {WLPZSL_SQLMode, WLPZSL_StorageMode, "YEB.MENGE"},
    {WLCBJE_SQLMode, WLCBJE_StorageMode, "YEB.JE"},    {WLCBSL_SQLMode, WLCBSL_StorageMode, "YEB.SL"},
    {WLFLJE_SQLMode, WLFLJE_StorageMode, "YEB.SALK3"}, {WLFLSL_SQLMode, WLFLSL_StorageMode, "YEB.LBKUM"},
};
// This compares only the lengths. The tests pair both tables by index, so a family added or moved
// in one must take the same place in the other.
static_assert(std::size(kEntries) == std::size(corpus::kFamilies));

struct SqlAnswer {
  int code;
  std::string sql;
  std::string trace;
};

// Each call gets a fresh client, so no text of an earlier call can be mistaken for its answer. The
// texts are copied into strings before the client is destroyed.
SqlAnswer SqlMode(Entry sqlMode, const std::string& call) {
  FakeAppClient client;
  HostTextAssign(client.pszCurrentYear, "2004");
  TSqlRequest r{};
  r.pClient = &client;
  r.pszCall = call.c_str();
  r.pszReportDate = "200403";
  r.pszDefUnit = "0101";
  const int code = sqlMode(&r);
  return {code, std::string(HostTextView(client.pszSQL)), std::string(HostTextView(client.pszTrace))};
}

struct ModeAnswer {
  int code;
  std::string text;
};

ModeAnswer StorageMode(Entry storageMode, const std::string& call) {
  FakeAppClient client;
  // Zeroed, so a buffer the call never wrote reads as empty text.
  char buffer[kResultBufferSize] = {};
  TModeRequest r{};
  r.pClient = &client;
  r.pszCall = call.c_str();
  r.pszReportDate = "200403";
  r.pResult = buffer;
  const int code = storageMode(&r);
  return {code, buffer};
}

// The search resumes behind the inserted text, so a replacement that contains the placeholder is
// not expanded again. With YEB.SALK3, "{}>{}" becomes "YEB.SALK3>YEB.SALK3". The placeholder must
// not be empty.
std::string Replaced(std::string text, const std::string& placeholder, const std::string& by) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + by.size())) {
    text.replace(at, placeholder.size(), by);
  }
  return text;
}

// Splits with the library's own SplitParams, so the parameter borders are the ones the library
// sees.
std::vector<std::string> Params(const std::string& call) {
  TStringList list;
  SplitParams(call, &list);
  std::vector<std::string> params;
  for (int i = 0; i < list.Count(); ++i) params.push_back(list[i]);
  return params;
}

class Hostile : public ::testing::Test {
 protected:
  // The tests never initialise: the first entry call makes the shared object, and all later calls
  // of the same test, across families, reuse it.
  void SetUp() override { WLJE_IFExit(nullptr); }
  void TearDown() override { WLJE_IFExit(nullptr); }
};

// Otherwise a refusal could come from a cut-off piece of the expression and prove nothing about the whole.
TEST_F(Hostile, EveryCorpusExpressionStandsWholeInBothPositions) {
  std::vector<std::string> all;
  for (const corpus::Attempt& a : corpus::kHostile) all.emplace_back(a.expression);
  for (const corpus::Attempt& a : corpus::kDisarmed) all.emplace_back(a.expression);
  for (const corpus::Legitimate& l : corpus::kLegitimate) all.emplace_back(l.expression);
  for (const corpus::Family& f : {corpus::kFamilies[0], corpus::kFamilies[4]}) {  // six parameters and seven
    const std::size_t count = f.kind == corpus::kCostCentres ? 7 : 6;
    for (const std::string& e : all) {
      SCOPED_TRACE(std::string(f.name) + ": " + Hex(e));
      const std::vector<std::string> asItem = Params(Call(f, true, Position::kItem, e));
      const std::vector<std::string> asCondition = Params(Call(f, true, Position::kCondition, e));
      // An expression cut at one of its own commas would raise the count. Asserting it first also
      // keeps the indexing below within range.
      ASSERT_EQ(asItem.size(), count);
      ASSERT_EQ(asCondition.size(), count);
      // The item is the last parameter but one and the condition the last: indexes 4 and 5 of six,
      // 5 and 6 of seven.
      EXPECT_BYTES(asItem[count - 2], e);
      EXPECT_BYTES(asCondition[count - 1], e);
    }
  }
}

// The corpus carries its own copies of the two messages; this fails when they drift from the texts
// expected here.
TEST_F(Hostile, TheCorpusHoldsTheLibrarysMessages) {
  EXPECT_BYTES(corpus::kConditionRefused, kConditionMessage);
  EXPECT_BYTES(corpus::kItemRefused, kItemMessage);
}

TEST_F(Hostile, SqlModeRefusesEveryAttackInBothPositionsOfEveryFamily) {
  for (std::size_t i = 0; i < std::size(corpus::kFamilies); ++i) {
    for (const corpus::Attempt& a : corpus::kHostile) {
      for (const Position position : {Position::kCondition, Position::kItem}) {
        const std::string call = Call(corpus::kFamilies[i], true, position, a.expression);
        SCOPED_TRACE(std::string(a.tries) + ": " + Hex(call));
        const char* message = position == Position::kItem ? kItemMessage : kConditionMessage;
        const SqlAnswer answer = SqlMode(kEntries[i].sqlMode, call);
        // An accepted expression is reported with the statement it produced, and the loop goes on,
        // so one run lists them all. The checks below would only repeat the failure.
        if (answer.code != kEntryFailed) {
          ADD_FAILURE() << "accepted: " << Hex(answer.sql);
          continue;
        }
        EXPECT_EQ(answer.sql, kNoRows);
        // The whole call has to appear unchanged in the trace, directly followed by the message
        // for its position.
        EXPECT_BYTES(answer.trace, "[函数] " + call + "[取数] " + message);
      }
    }
  }
}

TEST_F(Hostile, StorageModeRefusesEveryAttackAsTheCondition) {
  for (std::size_t i = 0; i < std::size(corpus::kFamilies); ++i) {
    for (const corpus::Attempt& a : corpus::kHostile) {
      // With false, Call builds the short form that storage mode takes; SQL mode gets the stored
      // form.
      const std::string call = Call(corpus::kFamilies[i], false, Position::kCondition, a.expression);
      SCOPED_TRACE(std::string(a.tries) + ": " + Hex(call));
      const ModeAnswer answer = StorageMode(kEntries[i].storageMode, call);
      if (answer.code != kEntryFailed) {
        ADD_FAILURE() << "stored as " << Hex(answer.text);
        continue;
      }
      EXPECT_BYTES(answer.text, kConditionMessage);
    }
  }
}

TEST_F(Hostile, LegitimateExpressionsReachTheStatementOfEveryFamilyTheyFit) {
  for (std::size_t i = 0; i < std::size(corpus::kFamilies); ++i) {
    const corpus::Family& f = corpus::kFamilies[i];
    for (const corpus::Legitimate& l : corpus::kLegitimate) {
      // kinds is a bit mask: an expression is tried only with families whose kind bit it carries.
      if ((l.kinds & f.kind) == 0) continue;
      const std::string stored = Call(f, true, l.position, l.expression);
      SCOPED_TRACE(std::string(l.note) + ": " + Hex(stored));
      const SqlAnswer answer = SqlMode(kEntries[i].sqlMode, stored);
      EXPECT_EQ(answer.code, kEntryOk);
      // The expected text names the family's own column, so one corpus entry serves families with
      // different value columns.
      const std::string held = Replaced(l.inStatement, "{}", kEntries[i].valueColumn);
      EXPECT_NE(answer.sql.find(held), std::string::npos) << Hex(held) << " is not in " << Hex(answer.sql);
      EXPECT_BYTES(answer.trace, "[函数] " + stored + " [取数SQL] " + answer.sql);

      // The short form of the same expression must be stored as exactly the text SQL mode has just
      // accepted, which ties the two modes together.
      const ModeAnswer storage = StorageMode(kEntries[i].storageMode, Call(f, false, l.position, l.expression));
      EXPECT_EQ(storage.code, kEntryOk);
      EXPECT_BYTES(storage.text, stored);
    }
  }
}

}  // namespace
