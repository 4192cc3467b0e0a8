// replay: a recorder's log made again against a build of the library, and the differences shown.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "cli/command.h"
#include "cli/replay.h"

namespace {

// "0x4C 'L'": a byte as the difference shows it.
std::string ByteAt(const std::optional<std::string>& text, std::size_t at) {
  if (!text || at >= text->size()) return "the end of the text";
  const auto byte = static_cast<unsigned char>((*text)[at]);
  char shown[16];
  std::snprintf(shown, sizeof shown, byte >= 0x20 && byte < 0x7F ? "0x%02X '%c'" : "0x%02X", byte, byte);
  return shown;
}

std::string Shown(const Edge& edge, const std::optional<std::string>& text) {
  if (!text) return "(none)";
  // Appended, not put after a literal: GCC 12 warns falsely (-Wrestrict) on a literal before a temporary.
  std::string shown = "\"";
  shown += edge.Out(*text);
  shown += '"';
  return shown;
}

void PrintTable(const ReplayOutcome& outcome) {
  std::cout << std::left << std::setw(20) << "entry point" << std::setw(8) << "family" << std::setw(12) << "mode"
            << std::right << std::setw(8) << "calls" << std::setw(11) << "identical" << std::setw(11) << "different"
            << '\n';
  for (const ReplayTally& t : outcome.tallies) {
    std::cout << std::left << std::setw(20) << t.entry << std::setw(8) << t.family << std::setw(12) << t.mode
              << std::right << std::setw(8) << t.calls << std::setw(11) << t.identical << std::setw(11)
              << t.different << '\n';
  }
  std::cout << std::left << std::setw(40) << "all" << std::right << std::setw(8) << outcome.calls << std::setw(11)
            << outcome.calls - outcome.different << std::setw(11) << outcome.different << '\n';
}

void PrintDifferences(const ReplayOutcome& outcome, const Edge& edge) {
  std::size_t line = 0;
  for (const ReplayDifference& d : outcome.differences) {
    if (d.line != line) {
      line = d.line;
      const std::size_t underscore = d.entry.find('_');
      std::cout << "\nline " << d.line << ": " << d.entry << " (family " << d.entry.substr(0, underscore)
                << ", mode " << d.entry.substr(underscore + 1) << "), formula " << Shown(edge, d.formula) << '\n';
    }
    const std::size_t at = FirstDifferingByte(d.recorded, d.replayed).value_or(0);
    std::cout << "  " << d.what << " differs at byte " << at << " (recorded " << ByteAt(d.recorded, at)
              << ", replayed " << ByteAt(d.replayed, at) << ")\n"
              << "    recorded: " << Shown(edge, d.recorded) << '\n'
              << "    replayed: " << Shown(edge, d.replayed) << '\n';
  }
}

// A bar on stderr when it is a terminal: "replay [#####     ] 512/1024".
class ProgressBar {
 public:
  explicit ProgressBar(std::size_t total) : total_(total), shown_(isatty(2) != 0 && total > 0) {}
  ~ProgressBar() {
    if (shown_) std::cerr << "\r\033[K" << std::flush;
  }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Show(std::size_t done) {
    if (!shown_) return;
    const std::size_t width = 40, filled = done * width / total_;
    if (filled == filled_ && done != total_) return;
    filled_ = filled;
    std::cerr << "\rreplay [" << std::string(filled, '#') << std::string(width - filled, ' ') << "] " << done << '/'
              << total_ << std::flush;
  }

 private:
  std::size_t total_;
  bool shown_;
  std::size_t filled_ = static_cast<std::size_t>(-1);
};

}  // namespace

int RunReplay(const Options& o) {
  const Edge edge(o.encoding == "gbk");
  std::ifstream log(o.log, std::ios::binary);
  if (!log) throw Failure(kExitUsage, "cannot read the log " + o.log);
  std::size_t calls = 0;
  try {
    calls = CheckLog(log);
  } catch (const LogError& e) {
    throw Failure(kExitUsage, "the log " + o.log + " cannot be replayed: " + e.what());
  }
  if (log.bad()) throw Failure(kExitUsage, "cannot read the log " + o.log);
  log.clear();
  log.seekg(0);

  Library library(LibraryName(o));
  RequireLoaded(library);
  ProgressBar bar(calls);
  ReplayOutcome outcome = ReplayLog(log, library, [&](std::size_t done) { bar.Show(done); });
  bar.Show(calls);
  PrintTable(outcome);
  PrintDifferences(outcome, edge);
  return outcome.different == 0 ? kExitOk : kExitFormulaFailed;
}
