// The function object's lists: the family's item and field lists and the joining of the call's parameters.
#include "engine/ffa.h"

#include "platform/texts.h"
#include "pubfunc/pubfunc.h"

namespace {

// "(" + list + ")", built by appending: GCC 12 warns falsely (-Wrestrict) on a literal put before a string.
AnsiString Bracketed(std::string_view list) {
  AnsiString r;
  r.reserve(list.size() + 2);
  r.append("(").append(list).append(")");
  return r;
}

}  // namespace

void TFFA::SetItemList(std::string_view list) { SplitParams(Bracketed(list), &slItems); }

void TFFA::SetFieldList(std::string_view list) { SplitParams(Bracketed(list), &slFields); }

AnsiString TFFA::JoinParams() {
  AnsiString joined;
  for (int i = 0; i < slParams.Count(); ++i) {
    if (i > 0) joined += ',';
    joined += slParams[i];
  }
  return joined;
}

bool TFFA::Refuse(const char* message) {
  asSQL = txt::kNoRows;
  asLog += txt::kFetchLog;
  asLog += message;
  asError = message;
  return false;
}
