// The function object's lists: the family's item and field lists and the joining of the call's parameters.
#include "engine/ffa.h"

#include "pubfunc/pubfunc.h"

void TFFA::SetItemList(std::string_view list) {
  SplitParams("(" + AnsiString(list) + ")", &slItems);
}

void TFFA::SetFieldList(std::string_view list) {
  SplitParams("(" + AnsiString(list) + ")", &slFields);
}

AnsiString TFFA::JoinParams() {
  AnsiString joined;
  for (int i = 0; i < slParams.Count(); ++i) {
    if (i > 0) joined += ',';
    joined += slParams[i];
  }
  return joined;
}
