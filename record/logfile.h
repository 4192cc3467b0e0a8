// The log of VORNIX_RECORD_LOG: opened for appending on the first call, a header line first, then one line a
// call. Lines are appended to a buffer under a mutex, so that calls from several threads never interleave
// within a line, and the buffer goes out in one write of whole lines when it is full, at every IFExit and when
// the recorder is unloaded (a write a call would cost more than the rest of the recording). A log that cannot be opened or written stops the logging, said once on stderr; the host's
// calls go on.
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "record/line.h"

namespace record {

class LogFile {
 public:
  // Opens `path` (null or empty: no log) and writes the header naming `target`.
  LogFile(const char* path, const std::string& target);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Whether calls are to be recorded at all; false from the first failure on.
  [[nodiscard]] bool on() const { return on_.load(std::memory_order_relaxed); }
  // Appends `line` and its newline, unless it is broken.
  void Append(Line& line) noexcept;
  // Writes out what the buffer holds.
  void Flush() noexcept;

 private:
  void Stop(const char* what);
  void WriteBuffer();  // under mutex_

  std::mutex mutex_;
  std::FILE* file_ = nullptr;  // under mutex_
  std::string buffer_;        // under mutex_: whole lines
  std::atomic<bool> on_{false};
  std::string path_;
};

// The log of this process (with the target loaded first).
[[nodiscard]] LogFile& TheLog();

}  // namespace record
