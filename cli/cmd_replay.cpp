// replay: a recorder's log made again against a build of the library (record/replay.h), the differences shown,
// and the outcome as the exit code: 0 every call identical, 1 a call differs, 2 the log cannot be read or holds
// no call, 3 the library cannot be loaded or lacks an entry point the log calls.
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <string>

#include "cli/command.h"
#include "record/replay.h"
#include "record/replayprint.h"

namespace {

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

// The number of calls in the log, read whole before anything is called.
std::size_t CheckedCalls(const Options& o, std::ifstream& log) {
  std::size_t calls = 0;
  try {
    calls = record::CheckLog(log);
  } catch (const record::LogError& e) {
    throw Failure(kExitUsage, "the log " + o.log + " cannot be replayed: " + e.what());
  }
  if (log.bad()) throw Failure(kExitUsage, "cannot read the log " + o.log);
  // Nothing replayed is no pass: a log whose host never called, or that was cut before its first call.
  if (calls == 0) throw Failure(kExitUsage, "the log " + o.log + " holds no recorded call");
  log.clear();
  log.seekg(0);
  return calls;
}

}  // namespace

int RunReplay(const Options& o) {
  const Edge edge(o.encoding == "gbk");
  std::ifstream log(o.log, std::ios::binary);
  if (!log) throw Failure(kExitUsage, "cannot read the log " + o.log);
  const std::size_t calls = CheckedCalls(o, log);

  Library library(LibraryName(o));
  RequireLoaded(library);
  const record::FindEntry find = [&library](std::string_view family, std::string_view suffix) {
    return library.Find(family, suffix);
  };
  ProgressBar bar(calls);
  record::ReplayOutcome outcome;
  try {
    outcome = record::ReplayLog(log, find, [&](std::size_t done) { bar.Show(done); });
  } catch (const record::MissingEntry& e) {
    throw Failure(kExitEnvironment, e.what());
  } catch (const record::LogError& e) {  // the log changed since it was checked
    throw Failure(kExitUsage, "the log " + o.log + " cannot be replayed: " + e.what());
  }
  bar.Show(calls);
  record::PrintTable(std::cout, outcome);
  record::PrintDifferences(std::cout, outcome, [&edge](std::string_view gbk) { return edge.Out(gbk); });
  return outcome.different == 0 ? kExitOk : kExitFormulaFailed;
}
