// Printing the replay's table and differences.
#include "record/replayprint.h"

#include <cstdio>
#include <iomanip>

namespace record {

namespace {

// "0x4C 'L'": a byte as the difference shows it.
std::string ByteAt(const std::optional<std::string>& text, std::size_t at) {
  // An offset at the text's length is normal when one text begins the other: for "abc" against
  // "ab" the offset is 2, the recorded byte is 'c' and the replayed side has ended. A null text
  // reads the same way.
  if (!text || at >= text->size()) return "the end of the text";
  const auto byte = static_cast<unsigned char>((*text)[at]);
  char shown[16];
  // Only printable ASCII is shown as a character too; half of a two-byte GBK character would be
  // unreadable alone. The shorter format leaves the second argument unused, which printf allows.
  std::snprintf(shown, sizeof shown, byte >= 0x20 && byte < 0x7F ? "0x%02X '%c'" : "0x%02X", byte, byte);
  return shown;
}

std::string Quoted(const ShowText& shown, const std::optional<std::string>& text) {
  // Without quotes, so that a null text stays distinct from an empty one, which prints as "".
  if (!text) return "(none)";
  // Appended, not put after a literal: GCC 12 warns falsely (-Wrestrict) on a literal before a temporary.
  std::string quoted = "\"";
  quoted += shown(*text);
  quoted += '"';
  return quoted;
}

void PrintDifference(std::ostream& out, const ReplayDifference& d, const ShowText& shown) {
  switch (d.kind) {
    case ReplayDifference::Kind::kNotCalled:
      out << "  " << d.what << " was not called: " << shown(d.recorded.value_or("")) << '\n';
      return;
    case ReplayDifference::Kind::kNotInLog:
      out << "  not in the log, " << d.what << (d.answered.empty() ? "" : ", answered " + d.answered) << ": "
          << shown(d.replayed.value_or("")) << '\n';
      return;
    case ReplayDifference::Kind::kOutput: break;
  }
  // FirstDifferingByte gives nullopt for equal texts; the offset then falls back to 0.
  const std::size_t at = FirstDifferingByte(d.recorded, d.replayed).value_or(0);
  out << "  " << d.what << " differs at byte " << at << " (recorded " << ByteAt(d.recorded, at) << ", replayed "
      << ByteAt(d.replayed, at) << ")\n"
      << "    recorded: " << Quoted(shown, d.recorded) << '\n'
      << "    replayed: " << Quoted(shown, d.replayed) << '\n';
}

}  // namespace

void PrintTable(std::ostream& out, const ReplayOutcome& outcome) {
  // The first three widths add up to 40 (20 + 8 + 12), the width of "all" in the last row; change
  // them together or the totals leave their columns.
  out << std::left << std::setw(20) << "entry point" << std::setw(8) << "family" << std::setw(12) << "mode"
      << std::right << std::setw(8) << "calls" << std::setw(11) << "identical" << std::setw(11) << "different" << '\n';
  for (const ReplayTally& t : outcome.tallies) {
    out << std::left << std::setw(20) << t.entry << std::setw(8) << t.family << std::setw(12) << t.mode << std::right
        << std::setw(8) << t.calls << std::setw(11) << t.identical << std::setw(11) << t.different << '\n';
  }
  out << std::left << std::setw(40) << "all" << std::right << std::setw(8) << outcome.calls << std::setw(11)
      << outcome.calls - outcome.different << std::setw(11) << outcome.different << '\n';
}

void PrintDifferences(std::ostream& out, const ReplayOutcome& outcome, const ShowText& shown) {
  std::size_t line = 0;
  for (const ReplayDifference& d : outcome.differences) {
    // Only neighbouring differences share a heading, so those of one call must stand together in
    // the list.
    if (d.line != line) {
      line = d.line;
      // WLCBJE_SQLMode splits at the first underscore into WLCBJE and SQLMode.
      const std::size_t underscore = d.entry.find('_');
      out << "\nline " << d.line << ": " << d.entry << " (family " << d.entry.substr(0, underscore) << ", mode "
          << d.entry.substr(underscore + 1) << "), formula " << Quoted(shown, d.formula) << '\n';
    }
    PrintDifference(out, d, shown);
  }
}

}  // namespace record
