// Storage mode and user mode: the author's short user form of a call and the storage form with every
// parameter present. Storage mode puts the omitted "0" parameters where user mode takes them out.
#include <initializer_list>
#include <string_view>
#include <utility>

#include "engine/ffa.h"
#include "engine/objectexpr.h"
#include "platform/texts.h"
#include "pubfunc/pubfunc.h"

bool TFFA::HasCondition(std::string_view text) const {
  for (std::string_view op : {"AND", "OR", "NOT", "=", "<", ">", "LIKE", "MX", " IN"}) {
    if (AnsiFind(text, op) != 0) return true;
  }
  return false;
}

namespace {

// Where the omitted parameters go, by how many are missing (0 to 4) and whether the call has an object
// expression: 0-based indexes, applied one after the other; kAppend stands for the last position, N - 1.
constexpr int kAppend = -1;
struct Placement {
  int count;
  int at[4];
};
constexpr Placement kWithCondition[5] = {
    {0, {}}, {1, {2}}, {2, {0, 1}}, {3, {0, 1, 2}}, {4, {0, 1, 2, kAppend}}};
constexpr Placement kWithoutCondition[5] = {
    {0, {}}, {1, {kAppend}}, {2, {2, kAppend}}, {3, {0, 1, kAppend}}, {4, {0, 1, 2, kAppend}}};

}  // namespace

void TFFA::MakeStorageText(AnsiString call) {
  asUserText = std::move(call);
  asStoreText.clear();
  asError.clear();

  SplitParams(asUserText, &slParams);
  const int n = nParamCount;
  const int missing = n - slParams.Count();
  if (missing < 0 || missing > 4) {
    asError = txt::kParamCount;
    return;
  }
  const Placement& place = (HasCondition(asUserText) ? kWithCondition : kWithoutCondition)[missing];
  for (int k = 0; k < place.count; ++k) {
    const int at = place.at[k] == kAppend ? n - 1 : place.at[k];
    if (at < 0 || at > slParams.Count()) {  // only a family with fewer than six parameters gets here
      asError = txt::kParamCount;
      return;
    }
    slParams.Insert(at, "0");
  }

  if (!CheckPeriod(slParams[0], slParams[1])) {
    asError = txt::kPeriod;
    return;
  }
  if (!CheckItemExpr(slParams[n - 2])) {
    asError = txt::kItemExpr;
    return;
  }
  // The object expression ends up inside the brackets of an SQL condition; refuse one that could break out.
  const AnsiString& cond = slParams[n - 1];
  if (cond != "0" && !CheckObjectExpr(cond)) {
    asError = txt::kObjectExpr;
    return;
  }
  asStoreText = asStorePrefix + JoinParams() + ")";
}

void TFFA::MakeUserText(AnsiString call) {
  asStoreText = std::move(call);
  asError.clear();

  SplitParams(asStoreText, &slParams);
  // A missing entry reads as the empty text, which is not "0", so a text shorter than any storage form keeps
  // what it has instead of failing.
  auto isZero = [this](int i) { return i >= 0 && i < slParams.Count() && slParams[i] == "0"; };
  if (isZero(slParams.Count() - 1)) slParams.Delete(slParams.Count() - 1);
  if (isZero(0) && isZero(1) && isZero(2)) {
    slParams.Delete(2);
    slParams.Delete(1);
    slParams.Delete(0);
  } else if (isZero(0) && isZero(1)) {
    slParams.Delete(1);
    slParams.Delete(0);
  } else if (isZero(2)) {
    slParams.Delete(2);
  }
  asUserText = asUserPrefix + JoinParams() + ")";
}
