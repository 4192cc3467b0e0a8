// Every exported text utility: the selector byte picks one, the texts are its arguments (numbers written in
// decimal). Each runs on the input as the host would call it; the answers are checked only where the contract
// bounds them (positions inside the text, list items of a split).
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "fuzz_input.h"
#include "pubfunc/pubfunc.h"

namespace {

// A decimal text as an int, clamped to int's range; 0 when it does not start with a number.
int Int(const fuzz::Input& in, std::size_t i) {
  const std::string& t = in.Text(i);
  long long value = 0;
  std::from_chars(t.data(), t.data() + t.size(), value);
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

double Real(const fuzz::Input& in, std::size_t i) { return std::strtod(in.Text(i).c_str(), nullptr); }

// A 1-based position answered for `text`: 0 or inside it.
void CheckPosition(int pos, const std::string& text) {
  if (pos < 0 || pos > static_cast<int>(text.size())) throw std::logic_error("position outside the text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Input in(data, size);
  const std::string& a = in.Text(0);
  const std::string& b = in.Text(1);
  const std::string& c = in.Text(2);
  int pos = 0, length = 0;
  switch (in.Selector() % 40) {
    case 0: {
      AnsiString source = a;
      (void)asGetToken(source, b);
      break;
    }
    case 1: (void)bCheckBrackets(a); break;
    case 2: CheckPosition(nRightBracket(a, Int(in, 1)), a); break;
    case 3: (void)asNextNo(a, Int(in, 1), (in.Byte(2) & 1) != 0); break;
    case 4: (void)GetCharConst(a, Int(in, 1), &pos, &length, b.empty() ? '\'' : b[0]); break;
    case 5: (void)GetTokenID(a, Int(in, 1), &pos, &length); break;
    case 6: (void)GetFuncID(a, Int(in, 1), &pos, &length); break;
    case 7: CheckPosition(SeekTokenID(a, b), a); break;
    case 8: CheckPosition(SeekFuncID(a, b), a); break;
    case 9: {
      AnsiString formula = a;
      if (UpperCaseFormula(formula).size() != a.size()) throw std::logic_error("upper-casing changed the length");
      break;
    }
    case 10: {
      TStringList list;
      SplitParams(a, &list);
      break;
    }
    case 11: (void)GetFuncParamList(a); break;
    case 12: (void)ApartFunc(a, Int(in, 1)); break;
    case 13: (void)asRight(a, Int(in, 1)); break;
    case 14: (void)asRightThis(a, Int(in, 1)); break;
    case 15: {
      AnsiString expression = a;
      (void)asRightValue(expression, b, c, in.Text(3));
      break;
    }
    case 16: (void)asReplaceID(a, b, c, (in.Byte(3) & 1) != 0); break;
    case 17: (void)AnalyzeString(a, b, Int(in, 2)); break;
    case 18: CheckPosition(PosWith(a, b, c), a); break;
    case 19: (void)ColumnID(Int(in, 0)); break;
    case 20: (void)CellID(Int(in, 0), Int(in, 1)); break;
    case 21: {
      int row = -1, column = -1;
      (void)CellRowCol(a, &row, &column);
      break;
    }
    case 22: {
      long row = -1, column = -1;
      (void)CellRowCol(a, &row, &column);
      break;
    }
    case 23: {
      AnsiString first, last;
      int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
      (void)CellRange(a, first, last, &r1, &c1, &r2, (in.Byte(1) & 1) != 0 ? nullptr : &c2);
      break;
    }
    case 24: {
      AnsiString first, last;
      long r1 = 0, c1 = 0, r2 = 0;
      (void)CellRange(a, first, last, (in.Byte(1) & 1) != 0 ? nullptr : &r1, &c1, &r2, nullptr);
      break;
    }
    case 25: (void)AnsiCode(Int(in, 0), Int(in, 1) % 100000); break;
    case 26: (void)PosOfGrade(a, Int(in, 1)); break;
    case 27: (void)LengthOfGrade(a, Int(in, 1)); break;
    case 28: (void)LengthToGrade(a, Int(in, 1)); break;
    case 29: (void)LenToGrade(a, Int(in, 1)); break;
    case 30: (void)InWhichGrade(a, b); break;
    case 31: (void)RelToAbsYM(Int(in, 0), Int(in, 1), c, Int(in, 3)); break;
    case 32: (void)FltCmp(Real(in, 0), Real(in, 1), Int(in, 2)); break;
    case 33: (void)ROUND(Real(in, 0), Int(in, 1)); break;
    case 34: (void)GetGene(Int(in, 0)); break;
    case 35: (void)ConversionGene(Real(in, 0), (in.Byte(1) & 1) != 0); break;
    case 36: (void)GetCurrDate(Int(in, 0)); break;
    case 37: (void)GetCurrTime(Int(in, 0)); break;
    case 38: {
      // The scanners one after the other over the whole text, as the engine walks a formula.
      for (int start = 1; start <= static_cast<int>(a.size()) && start > 0;) {
        const AnsiString id = GetTokenID(a, start, &pos, &length);
        if (id.empty() || length <= 0 || pos + length <= start) break;
        CheckPosition(pos, a);
        start = pos + length;
      }
      break;
    }
    default: {
      AnsiString list = a;
      while (!list.empty() && !b.empty()) (void)asGetToken(list, b);
      break;
    }
  }
  return 0;
}
