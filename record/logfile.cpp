// The log file: unbuffered stdio under the recorder's own buffer of whole lines, so that each write holds whole
// lines only (a log appended by several processes keeps its lines whole).
#include "record/logfile.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

namespace {

#ifndef _WIN32
// The log is appended to a regular file only (created when missing), and never through a link that the
// kernel's protected_symlinks rule would refuse (another user's, in a sticky world-writable directory such as
// /tmp): a log named there must not become a way to append to someone else's file, and a FIFO would block the
// host. Only the log's own name is looked at, not the directories above it. Null with *why when refused.
std::FILE* OpenLog(const char* path, std::string* why) {
  int noFollow = O_NOFOLLOW;
  struct stat st {};
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
    const char* slash = std::strrchr(path, '/');
    const std::string directory = slash == nullptr ? "." : slash == path ? "/" : std::string(path, slash);
    struct stat dir {};
    if (stat(directory.c_str(), &dir) != 0) {
      *why = std::strerror(errno);
      return nullptr;
    }
    if ((dir.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH) && st.st_uid != geteuid() &&
        st.st_uid != dir.st_uid) {
      *why = "another user's link in a sticky world-writable directory is not followed";
      return nullptr;
    }
    noFollow = 0;
  }
  // Looked at before it is opened, as opening a FIFO or a device may block or act; and again once open.
  if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
    *why = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    return nullptr;
  }
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | noFollow, 0666);
  if (fd < 0) {
    *why = std::strerror(errno);
    return nullptr;
  }
  std::FILE* file = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "ab") : nullptr;
  if (file == nullptr) {
    *why = S_ISREG(st.st_mode) ? std::strerror(errno) : "not a regular file";
    close(fd);
  }
  return file;
}
#else
// On Windows the log is opened as it is named.
std::FILE* OpenLog(const char* path, std::string* why) {
  std::FILE* file = std::fopen(path, "ab");
  if (file == nullptr) *why = std::strerror(errno);
  return file;
}
#endif

}  // namespace

LogFile::LogFile(const char* path, const std::string& target) {
  if (path == nullptr || *path == '\0') return;
  path_ = path;
  std::string why;
  file_ = OpenLog(path, &why);
  if (file_ == nullptr) {
    std::fprintf(stderr, "vornix-record: cannot open the log %s: %s; the calls are not recorded\n", path,
                 why.c_str());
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
