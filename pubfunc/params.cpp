// Taking call texts apart: the parameter list of a call and its split into parameters, nested calls, clause
// values, replacement, separated fields, whole-word search and text tails. Each works in one forward pass.
#include <array>

#include "platform/gbkindex.h"
#include "pubfunc/pubfunc.h"
#include "pubfunc/scan.h"

namespace {

// Steps over one character: a lead byte takes the next byte with it.
std::size_t NextChar(std::string_view s, std::size_t i) {
  return (gbk::IsLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? i + 2 : i + 1;
}

// Masks every bracketed part of `w` with "*", bytes for bytes; stops at a "(" that is never closed.
void MaskBrackets(AnsiString& w) {
  for (std::size_t i = 0; i < w.size();) {
    if (w[i] != '(') {
      i = NextChar(w, i);
      continue;
    }
    std::size_t close = scan::MatchingBracket(w, i);
    if (close == scan::npos) return;
    w.replace(i, close - i + 1, close - i + 1, '*');
    i = close + 1;
  }
}

// Masks every constant quoted with `quote`, quotes included; stops at one that is never closed.
void MaskQuoted(AnsiString& w, char quote) {
  for (std::size_t i = 0; i < w.size();) {
    if (w[i] != quote) {
      i = NextChar(w, i);
      continue;
    }
    std::size_t close = scan::npos;
    for (std::size_t j = i + 1; j < w.size(); j = NextChar(w, j)) {
      if (w[j] == quote) {
        close = j;
        break;
      }
    }
    if (close == scan::npos) return;
    w.replace(i, close - i + 1, close - i + 1, '*');
    i = close + 1;
  }
}

}  // namespace

AnsiString GetFuncParamList(const AnsiString& call) {
  std::size_t open = scan::Find(call, "(");
  if (open == scan::npos) return {};
  std::size_t close = scan::MatchingBracket(call, open);
  if (close == scan::npos) return {};
  return call.substr(open + 1, close - open - 1);
}

void SplitParams(const AnsiString& call, TStringList* list) {
  list->Clear();
  const AnsiString params = GetFuncParamList(call);
  if (params.empty()) return;

  // The masked copy keeps only the commas that separate parameters; brackets go first, so a quote inside a
  // bracketed part is already gone when quotes are looked for.
  AnsiString mask = params;
  MaskBrackets(mask);
  MaskQuoted(mask, '\'');
  MaskQuoted(mask, '"');

  const std::string_view text = params;
  std::size_t from = 0;
  for (std::size_t i = 0; i < mask.size(); i = NextChar(mask, i)) {
    if (mask[i] == ',') {
      list->Add(Trim(text.substr(from, i - from)));
      from = i + 1;
    }
  }
  list->Add(Trim(text.substr(from)));
  for (int k = 0; k < list->Count(); ++k) {
    if ((*list)[k].empty()) list->Set(k, "0");
  }
}

AnsiString ApartFunc(const AnsiString& formula, int start) {
  const std::string_view tail = TailView(formula, start);
  std::size_t open = scan::Find(tail, "(");
  if (open == scan::npos) return {};
  std::size_t close = scan::MatchingBracket(tail, open);
  if (close == scan::npos) return {};
  return AnsiString(tail.substr(0, close + 1));
}

AnsiString asRight(const AnsiString& text, int count) {
  const long long size = static_cast<long long>(text.size());
  if (size <= count) return text;
  return SubStr(text, size - count + 1, count);
}

AnsiString asRightThis(const AnsiString& text, int start) {
  if (static_cast<long long>(text.size()) < start) return {};
  return AnsiString(TailView(text, start));
}

AnsiString asRightValue(AnsiString& expression, const AnsiString& name, const AnsiString& op,
                        const AnsiString& newClause) {
  const int found = SeekTokenID(expression, name);
  if (found == 0) return {};
  const std::string_view s = expression;
  const std::size_t p = static_cast<std::size_t>(found - 1);

  std::size_t i = p + name.size();
  while (i < s.size() && IsAsciiSpace(s[i])) ++i;
  if (i >= s.size()) return {};
  if (s.substr(i, op.size()) != op) return {};  // only the first occurrence of the name counts
  i += op.size();
  while (i < s.size() && IsAsciiSpace(s[i])) ++i;
  if (i >= s.size()) return {};

  const std::size_t c = i;
  std::size_t end;  // one past the value's last byte
  if (s[c] == '(') {
    std::size_t close = scan::MatchingBracket(s, c);
    if (close == scan::npos) return {};
    end = close + 1;
  } else {
    end = c;
    while (end < s.size() && !IsAsciiSpace(s[end]) && s[end] != ',' && s[end] != ')') ++end;
  }
  AnsiString value(s.substr(c, end - c));
  if (!newClause.empty()) {
    AnsiString replaced;
    replaced.reserve(s.size() + newClause.size() + 2);
    replaced.append(s.substr(0, p)).append(" ").append(newClause).append(" ").append(s.substr(end));
    expression = std::move(replaced);
  }
  return value;
}

AnsiString asReplaceID(const AnsiString& source, const AnsiString& search, const AnsiString& replacement,
                       bool caseSensitive) {
  if (source.empty() || search.empty()) return {};
  return StringReplaceAll(source, search, replacement, !caseSensitive);
}

AnsiString AnalyzeString(const AnsiString& source, const AnsiString& separator, int n) {
  try {
    std::string_view s = source;
    for (;; --n) {
      std::size_t p = separator.empty() ? scan::npos : s.find(separator);
      if (p == scan::npos) return n <= 1 ? AnsiString(s) : AnsiString();
      if (n <= 0) return AnsiString(s);
      if (n == 1) return AnsiString(s.substr(0, p));
      std::string_view rest = s.substr(p + separator.size());
      if (n == 2) return AnsiString(rest.substr(0, rest.find(separator)));
      s = rest;  // field n of the text is field n - 1 of the rest behind its first separator
    }
  } catch (...) {
    // Nothing leaves an exported utility as an exception. The one failure possible here is memory exhausted
    // while the field is copied; it answers as a missing field does.
    return {};
  }
}

int PosWith(const AnsiString& source, const AnsiString& search, const AnsiString& wordBytes) {
  // A byte is a word byte when it starts a character of the word-byte text.
  std::array<bool, 256> word{};
  for (std::size_t i = 0; i < wordBytes.size(); i = NextChar(wordBytes, i)) {
    word[static_cast<unsigned char>(wordBytes[i])] = true;
  }
  auto isWord = [&](char c) { return word[static_cast<unsigned char>(c)]; };

  const GbkIndex index(source);
  const std::size_t n = source.size(), m = search.size();
  // After a rejected occurrence the search goes on in the rest from its second byte, read as a text of its own.
  for (std::size_t rest = 0;;) {
    std::size_t p = index.Find(source, rest, search);
    if (p == GbkIndex::npos) return 0;
    bool rejected = (p > rest && isWord(source[p - 1])) || (p + m < n && isWord(source[p + m]));
    if (!rejected) return static_cast<int>(p + 1);
    rest = p + 1;
  }
}
