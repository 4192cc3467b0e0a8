// The date macros "@YYYY@", "@MM@" and "@DD@" of a finished statement, filled from the report's period or the
// data client's login date. They serve the statement builder alone; the report macros of batch formulas are
// a separate expansion.
#include "engine/ffa.h"
#include "engine/sqltext.h"
#include "host/appclient.h"
#include "host/hosttext.h"

AnsiString TFFA::ExpandDateMacros(std::string_view text, int mode) const {
  AnsiString year, month, day;
  if (pClient != nullptr) {
    const std::string_view login = HostTextView(pClient->pszLoginDate);
    const std::string_view base = asDateKind == "03" ? login : std::string_view(asReportDate);
    // A macro is written inside a quoted constant, so its value is written the way a constant holds a quote.
    year = sql::DoubleQuotes(SubView(base, 1, 4));
    month = sql::DoubleQuotes(SubView(base, 5, 2));
    day = sql::DoubleQuotes(SubView(login, 7, 2));
  }
  // Which macros occur is decided on the text as given, before any of them is replaced.
  const bool hasYear = AnsiFind(text, "@YYYY@") != 0;
  const bool hasMonth = AnsiFind(text, "@MM@") != 0;
  const bool hasDay = AnsiFind(text, "@DD@") != 0;
  AnsiString out(text);
  if (hasYear) out = ReplaceMacro(out, "@YYYY@", year, mode);
  if (hasMonth) out = ReplaceMacro(out, "@MM@", month, mode);
  if (hasDay) out = ReplaceMacro(out, "@DD@", day, mode);
  return out;
}

AnsiString TFFA::ReplaceMacro(std::string_view text, std::string_view macro, std::string_view value, int) {
  if (macro.empty()) return AnsiString(text);
  // One forward walk over characters: a lead byte takes its trail byte along, so an "@" that is the second
  // byte of a Chinese character never starts a macro.
  AnsiString out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == macro[0] && text.substr(i, macro.size()) == macro) {
      out.append(text.substr(copied, i - copied)).append(value);
      i += macro.size();
      copied = i;
    } else {
      i += gbk::IsLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
    }
  }
  if (copied == 0) return AnsiString(text);
  if (copied < text.size()) out.append(text.substr(copied));
  return out;
}
