// Positional parameters of a stored call, the item-expression check and the identifier-by-identifier
// translation of expressions. Each walks its text once, forward, without recursion.
#include <string_view>
#include <vector>

#include "engine/ffa.h"
#include "pubfunc/pubfunc.h"
#include "pubfunc/scan.h"

void TFFA::BindParams(const AnsiString& call, const std::array<AnsiString*, 9>& outputs) {
  // Split before the outputs are cleared, so that a call text which is itself one of them is read intact.
  SplitParams(call, &slParams);
  for (AnsiString* out : outputs) {
    if (out != nullptr) out->clear();
  }
  for (int i = 0; i < slParams.Count() && i < static_cast<int>(outputs.size()); ++i) {
    if (outputs[static_cast<std::size_t>(i)] != nullptr) *outputs[static_cast<std::size_t>(i)] = slParams[i];
  }
  CaDate.bAtMark = !asParMonth.empty() && asParMonth.back() == '@';
  if (CaDate.bAtMark) asParMonth.pop_back();
}

bool TFFA::CheckItemExpr(std::string_view expression) {
  // Every identifier must be an item; what is left once they are taken out must be numbers, arithmetic,
  // brackets, commas and the letters of ROUND. Taking an identifier out and looking again from the start finds
  // the same next identifier as going on behind it (the bytes before it hold no identifier and no open
  // constant), so one forward walk collects the rest.
  static constexpr std::string_view kAllowed = "roundROUND(,)+-*/.0123456789";
  bool any = false;
  std::size_t from = 0;
  for (;;) {
    const scan::Span id = scan::Identifier(expression, from);
    if (!id.found()) break;
    if (slItems.IndexOf(expression.substr(id.pos, id.len)) < 0) return false;
    for (std::size_t i = from; i < id.pos; ++i) {
      if (kAllowed.find(expression[i]) == std::string_view::npos) return false;
    }
    any = true;
    from = id.end();
  }
  if (!any) return false;
  for (std::size_t i = from; i < expression.size(); ++i) {
    if (kAllowed.find(expression[i]) == std::string_view::npos) return false;
  }
  return true;
}

AnsiString TFFA::TranslateText(std::string_view prefix, std::string_view prefix2, std::string_view text,
                               bool flag) {
  // The identifiers are found first; then they are translated from the last to the first, the order in which
  // the walk has always offered them to TranslateToken, and the pieces put together in text order.
  std::vector<scan::Span> ids;
  for (std::size_t from = 0;;) {
    const scan::Span id = scan::Identifier(text, from);
    if (!id.found()) break;
    ids.push_back(id);
    from = id.end();
  }
  std::vector<AnsiString> translated(ids.size());
  for (std::size_t k = ids.size(); k-- > 0;) {
    translated[k] = TranslateToken(prefix, prefix2, text.substr(ids[k].pos, ids[k].len), flag);
  }
  AnsiString out;
  std::size_t done = 0;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    out.append(text.substr(done, ids[k].pos - done));
    out += translated[k];
    done = ids[k].end();
  }
  out.append(text.substr(done));
  return out;
}
