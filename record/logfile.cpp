// The log file: unbuffered stdio under the recorder's own buffer of whole lines, so that each write holds whole
// lines only (a log appended by several processes keeps its lines whole).
#include "record/logfile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "record/line.h"
#include "record/logwriter.h"
#include "record/target.h"

#ifndef VORNIX_RECORD_VERSION
#define VORNIX_RECORD_VERSION "0"
#endif

namespace record {

LogFile::LogFile(const char* path, const std::string& target) {
  if (path == nullptr || *path == '\0') return;
  path_ = path;
  file_ = std::fopen(path, "ab");
  if (file_ == nullptr) {
    std::fprintf(stderr, "vornix-record: cannot open the log %s: %s; the calls are not recorded\n", path,
                 std::strerror(errno));
    return;
  }
  std::setvbuf(file_, nullptr, _IONBF, 0);
  on_ = true;
  Line header;
  WriteHeader(header, VORNIX_RECORD_VERSION, target);
  Append(header);
}

LogFile::~LogFile() {
  Flush();
  if (file_ != nullptr) std::fclose(file_);
}

namespace {
constexpr std::size_t kBufferBytes = 64 * 1024;
}  // namespace

void LogFile::WriteBuffer() {
  if (file_ != nullptr && !buffer_.empty()) {
    errno = 0;
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) Stop("write");
  }
  buffer_.clear();
}

void LogFile::Flush() noexcept {
  try {
    const std::lock_guard<std::mutex> hold(mutex_);
    WriteBuffer();
  } catch (...) {
    // A mutex that would not lock: what the buffer holds waits for the next flush.
  }
}

void LogFile::Stop(const char* what) {
  std::fprintf(stderr, "vornix-record: cannot %s the log %s: %s; the calls are no longer recorded\n", what,
               path_.c_str(), std::strerror(errno));
  std::fclose(file_);
  file_ = nullptr;
  on_ = false;
}

void LogFile::Append(Line& line) noexcept {
  if (line.broken()) return;
  try {
    std::string& text = line.str();
    text += '\n';
    const std::lock_guard<std::mutex> hold(mutex_);
    if (file_ == nullptr) return;
    if (buffer_.size() + text.size() > kBufferBytes) WriteBuffer();
    if (text.size() >= kBufferBytes) {
      buffer_.swap(text);  // a line longer than the buffer goes out alone
      WriteBuffer();
      return;
    }
    if (buffer_.capacity() < kBufferBytes) buffer_.reserve(kBufferBytes);
    buffer_ += text;
  } catch (...) {
    // Out of memory for the newline, or a mutex that would not lock: this line is lost, the call is not.
  }
}

LogFile& TheLog() {
  // Made on first use, after the target, so that its header names what was loaded.
  static LogFile log(std::getenv("VORNIX_RECORD_LOG"), TheTarget().name);
  return log;
}

}  // namespace record
