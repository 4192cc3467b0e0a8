// The program's writes: the path walked name by name as the kernel walks it, each link judged by the
// protected_symlinks rule before it is followed, and the file made aside, synced and renamed.
#include "cli/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <utility>

#include "accountset/address.h"
#include "cli/command.h"

namespace {

// As many links as the kernel follows in one path before it answers ELOOP.
constexpr int kMostLinks = 40;
// The file aside: "." NAME kAsideMark PID, then whatever a writer adds to its own file's name ("-journal",
// libzip's ".XXXXXX"). NAME is cut so that all of it fits in a directory entry.
constexpr std::string_view kAsideMark = ".vornix-tmp.";
constexpr std::size_t kLongestName = 255;
constexpr std::size_t kRoomAfterPid = 16;

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// "a directory", "a FIFO", ...: what stands where a regular file was expected.
std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

std::string UserName(uid_t uid) {
  const passwd* user = getpwuid(uid);
  return user != nullptr ? user->pw_name : "uid " + std::to_string(uid);
}

[[noreturn]] void CannotLook(const std::string& given, const std::string& at, int error) {
  throw Failure(kExitEnvironment,
                "cannot write " + Quoted(given) + ": " + (at == given ? "" : Quoted(at) + ": ") + std::strerror(error));
}

// Pushes the names of `path` so that the first is the last element: the walk takes them from the back.
void PushNames(std::string_view path, std::vector<std::string>& pending) {
  std::vector<std::string> names;
  for (std::size_t begin = 0; begin < path.size();) {
    std::size_t end = path.find('/', begin);
    if (end == std::string_view::npos) end = path.size();
    if (end > begin) names.emplace_back(path.substr(begin, end - begin));
    begin = end + 1;
  }
  pending.insert(pending.end(), names.rbegin(), names.rend());
}

std::string CurrentDirectory(const std::string& given) {
  std::vector<char> buffer(PATH_MAX);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) CannotLook(given, ".", errno);
    buffer.resize(buffer.size() * 2);
  }
  const std::string cwd = buffer.data();
  return cwd == "/" ? "" : cwd;
}

std::string ReadLink(const std::string& given, const std::string& link) {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    const ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size());
    if (n < 0) CannotLook(given, link, errno);
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

// The kernel's protected_symlinks rule (fs/namei.c, may_follow_link): a link is followed when the follower owns
// it, or its directory is not both sticky and world-writable, or the directory's owner owns the link too. Root
// is held to it as everyone is.
bool MayFollow(const struct stat& link, const struct stat& directory) {
  if (link.st_uid == geteuid()) return true;
  if ((directory.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
  return link.st_uid == directory.st_uid;
}

// `given` with every link on the way followed, as an absolute path with no link in it ("" is "/"), and whether a
// link was followed. Names past one that is not there are taken as they are: nothing below it can be a link.
struct Walked {
  std::string path;
  bool followed = false;
};

Walked Walk(const std::string& given, const std::string& label) {
  std::vector<std::string> pending;
  PushNames(given, pending);
  Walked w;
  if (given.empty() || given[0] != '/') w.path = CurrentDirectory(given);
  bool missing = false;
  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    if (name == ".") continue;
    if (name == "..") {
      // The path so far holds no link, so its parent is the directory before its last name.
      const std::size_t slash = w.path.rfind('/');
      w.path.erase(slash == std::string::npos ? 0 : slash);
      continue;
    }
    const std::string next = w.path + "/" + name;
    struct stat st {};
    if (missing || lstat(next.c_str(), &st) != 0) {
      if (!missing && errno != ENOENT) CannotLook(given, next, errno);
      missing = true;
      w.path = next;
      continue;
    }
    if (!S_ISLNK(st.st_mode)) {
      if (!pending.empty() && !S_ISDIR(st.st_mode)) CannotLook(given, next, ENOTDIR);
      w.path = next;
      continue;
    }
    if (++links > kMostLinks) CannotLook(given, given, ELOOP);
    const std::string directory = w.path.empty() ? "/" : w.path;
    struct stat dir {};
    if (lstat(directory.c_str(), &dir) != 0) CannotLook(given, directory, errno);
    if (!MayFollow(st, dir)) {
      throw Failure(kExitUsage, label + " " + Quoted(given) + " goes through the link " + Quoted(next) + " of " +
                                    UserName(st.st_uid) + " in the sticky world-writable directory " +
                                    Quoted(directory) + ": another user's link there is not followed");
    }
    const std::string target = ReadLink(given, next);
    if (!target.empty() && target[0] == '/') w.path.clear();
    PushNames(target, pending);
    w.followed = true;
  }
  return w;
}

// "--out 'x' is a FIFO", or through links "leads to 'y', a FIFO" ("leads to a FIFO" where no path names it:
// /dev/stdout on a pipe).
[[noreturn]] void RefuseKind(const std::string& label, const std::string& given, bool followed,
                             const std::string& reached, mode_t mode) {
  const std::string what = !followed ? " is " : reached.empty() ? " leads to " : " leads to " + Quoted(reached) + ", ";
  throw Failure(kExitUsage, label + " " + Quoted(given) + what + KindOf(mode) + ", not a regular file");
}

bool Same(const WritablePath& a, const WritablePath& b) {
  return a.exists && b.exists ? a.device == b.device && a.inode == b.inode : a.path == b.path;
}

// The permission bits a new file gets: those of a file that open(2) creates with 0666.
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

std::string AsidePrefix(const std::string& name) {
  const std::size_t room = kLongestName - 1 - kAsideMark.size() - std::to_string(INT_MAX).size() - kRoomAfterPid;
  return "." + name.substr(0, room) + std::string(kAsideMark);
}

std::pair<std::string, std::string> DirectoryAndName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Removes the files aside of `name` in `directory`: with `stale`, those whose process is gone (or is this one,
// its number used again); else this process's own, after its write failed.
void RemoveAsides(const std::string& directory, const std::string& name, bool stale) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return;  // the write itself will say why the directory cannot be used
  const std::string prefix = AsidePrefix(name);
  const pid_t self = getpid();
  std::vector<std::string> gone;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view file = entry->d_name;
    if (file.substr(0, prefix.size()) != prefix) continue;
    std::size_t end = prefix.size();
    long long pid = 0;
    while (end < file.size() && end - prefix.size() < 10 && file[end] >= '0' && file[end] <= '9') {
      pid = pid * 10 + (file[end++] - '0');
    }
    if (end == prefix.size() || pid <= 0 || pid > INT_MAX ||
        (end < file.size() && file[end] >= '0' && file[end] <= '9')) {
      continue;
    }
    const bool ours = static_cast<pid_t>(pid) == self;
    // kill(pid, 0) tells a process that is gone (ESRCH) from one that lives, another user's too (EPERM).
    const bool dead = !ours && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    if (ours || (stale && dead)) gone.emplace_back(file);
  }
  closedir(dir);
  // What cannot be removed stays for a later run; the write's own outcome is what the user is told.
  for (const std::string& file : gone) (void)unlink((directory + "/" + file).c_str());
}

bool Fail(std::string* error, int code) {
  *error = std::strerror(code);
  return false;
}

bool WriteAll(int fd, std::string_view text, std::string* error) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(error, errno);
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The replaced file's owner and permission bits given to the made one, which is then synced: it is whole on the
// disk before its name stands for it.
bool Seal(int fd, const WritablePath& target, std::string* error) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return Fail(error, errno);
  if (!S_ISREG(st.st_mode)) return Fail(error, EINVAL);
  if (target.exists && (st.st_uid != target.owner || st.st_gid != target.group)) {
    // Only root gives a file away; another user keeps the group where it is one of theirs.
    if (fchown(fd, target.owner, target.group) != 0 &&
        (errno != EPERM || (fchown(fd, static_cast<uid_t>(-1), target.group) != 0 && errno != EPERM))) {
      return Fail(error, errno);
    }
  }
  if (fchmod(fd, target.exists ? target.mode : NewFileMode()) != 0) return Fail(error, errno);
  if (fsync(fd) != 0) return Fail(error, errno);
  return true;
}

// The made file under its name, and the directory's new entry synced (a failure there is not reported: the file
// is already in place and whole).
bool Rename(const std::string& aside, const WritablePath& target, std::string* error) {
  if (rename(aside.c_str(), target.path.c_str()) != 0) return Fail(error, errno);
  const int dir = open(DirectoryAndName(target.path).first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)fsync(dir);
    close(dir);
  }
  return true;
}

// The write aside, with `write` filling the new file through its descriptor or by its name.
bool Aside(const WritablePath& target, const std::function<bool(int fd, const std::string& aside, std::string*)>& write,
           std::string* error) {
  const auto [directory, name] = DirectoryAndName(target.path);
  RemoveAsides(directory, name, true);
  const std::string aside = directory + (directory == "/" ? "" : "/") + AsidePrefix(name) + std::to_string(getpid());
  // A half-written file is for this user alone until it is sealed.
  const int fd = open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(error, errno);
  bool ok = write(fd, aside, error);
  if (close(fd) != 0 && ok) ok = Fail(error, errno);
  if (ok) {
    // Reopened: a writer by name (libzip) may have put a new file in its place.
    const int made = open(aside.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    ok = made >= 0 ? Seal(made, target, error) : Fail(error, errno);
    if (made >= 0 && close(made) != 0 && ok) ok = Fail(error, errno);
  }
  ok = ok && Rename(aside, target, error);
  if (!ok) RemoveAsides(directory, name, false);
  return ok;
}

}  // namespace

WritablePath CheckWritable(const std::string& given, const std::string& label) {
  const Walked walked = Walk(given, label);
  WritablePath p;
  p.given = given;
  p.path = walked.path.empty() ? "/" : walked.path;
  // The kernel's own answer for the path as given: the two agree, save where a link of /proc names what no path
  // reaches (/dev/stdout on a pipe).
  struct stat seen {};
  const bool seenExists = stat(given.c_str(), &seen) == 0;
  if (!seenExists && errno != ENOENT) CannotLook(given, given, errno);
  struct stat st {};
  const bool walkedExists = lstat(p.path.c_str(), &st) == 0;
  if (!walkedExists && errno != ENOENT) CannotLook(given, p.path, errno);
  if (seenExists && !S_ISREG(seen.st_mode)) {
    const bool named = walkedExists && st.st_dev == seen.st_dev && st.st_ino == seen.st_ino;
    RefuseKind(label, given, walked.followed, named ? p.path : "", seen.st_mode);
  }
  if (walkedExists) {
    if (!S_ISREG(st.st_mode)) RefuseKind(label, given, walked.followed, p.path, st.st_mode);
    p.exists = true;
    p.device = st.st_dev;
    p.inode = st.st_ino;
    p.mode = st.st_mode & 0777;
    p.owner = st.st_uid;
    p.group = st.st_gid;
  }
  // "out/" names a directory, as open(2) takes it, even where none stands yet.
  if (!p.exists && !given.empty() && given.back() == '/') CannotLook(given, given, EISDIR);
  if (seenExists != p.exists || (p.exists && (seen.st_dev != p.device || seen.st_ino != p.inode))) {
    throw Failure(kExitEnvironment, "cannot write " + Quoted(given) + ": its links lead to " +
                                        (seenExists ? "a file that no path names" : "nothing"));
  }
  return p;
}

void CheckOutputs(const std::vector<NamedPath>& outputs, const std::vector<NamedPath>& inputs) {
  std::vector<std::pair<const NamedPath*, WritablePath>> checked;
  for (const NamedPath& out : outputs) {
    if (!out.path.empty()) checked.emplace_back(&out, CheckWritable(out.path, out.label));
  }
  for (std::size_t i = 0; i < checked.size(); ++i) {
    const auto& [out, target] = checked[i];
    const auto refuse = [&](const std::string& what, const std::string& path) {
      throw Failure(kExitUsage, out->label + " " + Quoted(out->path) + " names " + what + " " + Quoted(path));
    };
    for (const NamedPath& in : inputs) {
      struct stat st {};
      if (in.path.empty() || IsPostgresAddress(in.path) || stat(in.path.c_str(), &st) != 0) continue;
      if (target.exists && st.st_dev == target.device && st.st_ino == target.inode) refuse(in.label, in.path);
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (Same(checked[j].second, target)) {
        refuse("the same file as " + checked[j].first->label, checked[j].first->path);
      }
    }
  }
}

bool MakeAside(const WritablePath& target, const MakeFile& make, std::string* error) {
  return Aside(
      target, [&make](int, const std::string& aside, std::string* why) { return make(aside, why); }, error);
}

void WriteAside(const std::string& given, const std::string& label, const MakeFile& make) {
  std::string error;
  if (!MakeAside(CheckWritable(given, label), make, &error)) {
    throw Failure(kExitEnvironment, "cannot write " + Quoted(given) + ": " + error);
  }
}

void WriteTextAside(const std::string& given, const std::string& label, std::string_view text) {
  std::string error;
  const auto write = [text](int fd, const std::string&, std::string* why) { return WriteAll(fd, text, why); };
  if (!Aside(CheckWritable(given, label), write, &error)) {
    throw Failure(kExitEnvironment, "cannot write " + Quoted(given) + ": " + error);
  }
}

void CheckAccountSetFile(const std::string& address, const std::string& context) {
  struct stat st {};
  if (address.empty() || IsPostgresAddress(address) || stat(address.c_str(), &st) != 0) return;
  if (!S_ISREG(st.st_mode)) throw Failure(kExitUsage, context + ": " + KindOf(st.st_mode) + ", not a regular file");
}
