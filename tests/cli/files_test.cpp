// Where the program writes, end to end: only a regular file or nothing is replaced, never through another
// user's link in a sticky world-writable directory, never the report or the account set it reads; a replaced
// file keeps its mode and owner, what a killed run left aside goes, and a write that fails says why and leaves
// nothing behind. The parts on other users' files need root (as CI runs), to give a file or a link away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cli/account_set.h"
#include "cli/run_program.h"

namespace {

namespace fs = std::filesystem;

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The names in `folder`, sorted.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// `text` with every `key` replaced by `value`.
std::string Replaced(std::string text, const std::string& key, const std::string& value) {
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
    text.replace(at, key.size(), value);
  }
  return text;
}

std::vector<std::string> Replaced(std::vector<std::string> args, const std::string& key, const std::string& value) {
  for (std::string& a : args) a = Replaced(a, key, value);
  return args;
}

// The variable `name` set to `value` for as long as this lives (an empty name sets nothing).
class Variable {
 public:
  Variable(std::string name, const std::string& value) : name_(std::move(name)) {
    if (!name_.empty()) setenv(name_.c_str(), value.c_str(), 1);
  }
  ~Variable() {
    if (!name_.empty()) unsetenv(name_.c_str());
  }
  Variable(const Variable&) = delete;
  Variable& operator=(const Variable&) = delete;

 private:
  std::string name_;
};

// As RunProgram, with the process's `resource` limited to `limit` (setrlimit in the child, before exec).
ProgramResult RunLimited(const std::vector<std::string>& args, int resource, rlim_t limit) {
  TempDir dir;
  const std::string out = dir.File("stdout"), err = dir.File("stderr");
  std::vector<std::string> all = {VORNIX_CLI_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit r{limit, limit};
    const int in = open("/dev/null", O_RDONLY), o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
              e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 ||
        setrlimit(resource, &r) != 0) {
      _exit(127);
    }
    execve(argv[0], argv.data(), environ);
    _exit(127);
  }
  ProgramResult result;
  result.exitCode = WaitForProgram(pid > 0 ? pid : 0);
  result.out = ReadFile(out);
  result.err = ReadFile(err);
  return result;
}

// The number of a process that has ended.
pid_t DeadProcess() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

bool MakeSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const bool ok = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) close(fd);  // the socket's name stays in the folder
  return ok;
}

mode_t TypeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

uid_t Nobody() {
  const passwd* user = getpwnam("nobody");
  return user != nullptr ? user->pw_uid : 65534;
}

class Files : public AccountSetTest {
 protected:
  void SetUp() override {
    AccountSetTest::SetUp();
    WriteFile(report_, "名称,值\n余额,=WLJE(1001,DQYE)\n");
  }
  std::string report_ = dir_.File("report.csv");
};

TEST_F(Files, WritesAndOpensNothingButARegularFile) {
  const std::string fifo = dir_.File("fifo"), folder = dir_.File("folder"), socket = dir_.File("socket"),
                    link = dir_.File("null-link");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_TRUE(fs::create_directory(folder));
  ASSERT_TRUE(MakeSocket(socket));
  fs::create_symlink("/dev/null", link);
  struct Kind {
    std::string path;
    std::string is;      // how a write names it
    std::string opened;  // how an account set names it
    std::string logged;  // how the recorder names it
  };
  const Kind kinds[] = {
      {"/dev/null", "is a character device", "a character device", "not a regular file"},
      {fifo, "is a FIFO", "a FIFO", "not a regular file"},
      {folder, "is a directory", "a directory", "Is a directory"},
      {socket, "is a socket", "a socket", "not a regular file"},
      {link, "leads to '/dev/null', a character device", "a character device", "not a regular file"},
  };
  // {P} is the path; {K}, {O} and {L} what stands there, as a write, an account set and the recorder name it.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* variable;  // set to the path, or ""
    int exitCode;
    std::string err;
  };
  const std::string denied = "cannot open the account-set database '{P}': {O}, not a regular file\n";
  const Case cases[] = {
      {"calc --out",
       {"calc", "--db", db_, report_, "--out", "{P}"},
       "",
       2,
       "vornix calc: --out '{P}' {K}, not a regular file\n"},
      {"calc --trace",
       {"calc", "--db", db_, report_, "--trace", "{P}"},
       "",
       2,
       "vornix calc: --trace '{P}' {K}, not a regular file\n"},
      {"demo --db", {"demo", "--db", "{P}"}, "", 2, "vornix demo: --db '{P}' {K}, not a regular file\n"},
      {"demo in VORNIX_DEMO_DB",
       {"demo"},
       "VORNIX_DEMO_DB",
       2,
       "vornix demo: VORNIX_DEMO_DB '{P}' {K}, not a regular file\n"},
      {"calc --db", {"calc", "--db", "{P}", report_}, "", 2, "vornix calc: " + denied},
      {"fetch on VORNIX_DEMO_DB", {"fetch", "WLJE(1001,DQYE)"}, "VORNIX_DEMO_DB", 2, "vornix fetch: " + denied},
      {"an account set switched to",
       {"calc", "--db", db_, "--account-set", "002={P}", report_},
       "",
       2,
       "vornix calc: --account-set '002={P}': {O}, not a regular file\n"},
      {"the recorder's log",
       {"--library", VORNIX_RECORDER_PATH, "storage", "WLJE(1001,DQYE)"},
       "VORNIX_RECORD_LOG",
       0,
       "vornix-record: cannot open the log {P}: {L}; the calls are not recorded\n"},
  };
  const Variable target("VORNIX_RECORD_TARGET", VORNIX_LIBRARY_PATH);
  for (const Kind& k : kinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " on " + k.path);
      const mode_t type = TypeOf(k.path);
      const Variable variable(c.variable, k.path);
      const ProgramResult r = RunProgram(Replaced(c.args, "{P}", k.path));
      EXPECT_EQ(r.exitCode, c.exitCode);
      EXPECT_EQ(r.err, Replaced(Replaced(Replaced(Replaced(c.err, "{P}", k.path), "{K}", k.is), "{O}", k.opened), "{L}",
                                k.logged));
      EXPECT_EQ(TypeOf(k.path), type);
    }
  }
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_EQ(Names(dir_.File("")),
            (std::vector<std::string>{"account.db", "fifo", "folder", "null-link", "report.csv", "socket"}));
}

// Each link is made by `linkOwner` in a folder of `folderMode` owned by `folderOwner`, and names a file of root's
// outside it. The kernel's protected_symlinks rule follows it when the user owns it, or the folder is not both
// sticky and world-writable, or the folder's owner owns the link too; root is held to it as everyone is.
TEST_F(Files, FollowsALinkOnlyWhereTheKernelsProtectedSymlinksRuleWould) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  const uid_t nobody = Nobody();
  struct Case {
    const char* what;
    mode_t folderMode;
    uid_t folderOwner;
    uid_t linkOwner;
    const char* option;  // --out, --trace, or the recorder's log
    bool throughFolder;  // the link names the folder the output is written in, not the file
    bool followed;
  };
  const Case cases[] = {
      {"another user's link in a sticky world-writable folder", 01777, 0, nobody, "--out", false, false},
      {"the same for --trace", 01777, 0, nobody, "--trace", false, false},
      {"another user's link to a folder on the way", 01777, 0, nobody, "--out", true, false},
      {"the user's own link", 01777, 0, 0, "--out", false, true},
      {"a link of the folder's owner", 01777, nobody, nobody, "--out", false, true},
      {"a folder that is not sticky", 0777, 0, nobody, "--out", false, true},
      {"a sticky folder that only its owner writes", 01755, 0, nobody, "--out", false, true},
      {"the recorder's log through another user's link", 01777, 0, nobody, "VORNIX_RECORD_LOG", false, false},
      {"the recorder's log through the user's own link", 01777, 0, 0, "VORNIX_RECORD_LOG", false, true},
  };
  const Variable target("VORNIX_RECORD_TARGET", VORNIX_LIBRARY_PATH);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string folder = dir.File("shared"), precious = dir.File("precious"), real = dir.File("real");
    ASSERT_TRUE(fs::create_directory(folder));
    ASSERT_TRUE(fs::create_directory(real));
    ASSERT_EQ(chown(folder.c_str(), c.folderOwner, 0), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
    WriteFile(precious, "precious\n");
    const std::string link = folder + "/" + (c.throughFolder ? "into" : "out.csv");
    fs::create_symlink(c.throughFolder ? real : precious, link);
    ASSERT_EQ(lchown(link.c_str(), c.linkOwner, static_cast<gid_t>(-1)), 0);
    const std::string given = c.throughFolder ? link + "/out.csv" : link;
    const std::string written = c.throughFolder ? real + "/out.csv" : precious;
    const bool log = std::string(c.option) == "VORNIX_RECORD_LOG";
    const Variable variable(log ? c.option : "", given);
    const ProgramResult r = log ? RunProgram({"--library", VORNIX_RECORDER_PATH, "storage", "WLJE(1001,DQYE)"})
                                : RunProgram({"calc", "--db", db_, report_, c.option, given});
    const std::string refusal =
        log ? "vornix-record: cannot open the log " + given +
                  ": another user's link in a sticky world-writable directory is not followed; the calls are not "
                  "recorded\n"
            : std::string("vornix calc: ") + c.option + " '" + given + "' goes through the link '" + link +
                  "' of nobody in the sticky world-writable directory '" + folder +
                  "': another user's link there is not followed\n";
    EXPECT_EQ(r.exitCode, c.followed || log ? 0 : 2);
    EXPECT_EQ(r.err, c.followed ? "" : refusal);
    EXPECT_TRUE(fs::is_symlink(link));
    if (!c.followed) {
      EXPECT_EQ(ReadFile(written), c.throughFolder ? "" : "precious\n");
    } else if (log) {
      EXPECT_EQ(ReadFile(written).rfind("precious\n{\"vornix_record\"", 0), 0u) << ReadFile(written);
    } else {
      EXPECT_EQ(ReadFile(written), "名称,值\n余额,350.75\n");
    }
    EXPECT_EQ(Names(folder), std::vector<std::string>{c.throughFolder ? "into" : "out.csv"});
  }
}

TEST_F(Files, RefusesAnOutputThatIsWhatTheRunReads) {
  const std::string link = dir_.File("link.csv"), hard = dir_.File("hard.csv"), out = dir_.File("out.csv");
  fs::create_symlink("report.csv", link);
  fs::create_hard_link(report_, hard);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {"--out the report itself",
       {"calc", "--db", db_, report_, "--out", report_},
       "vornix calc: --out '" + report_ + "' names the report '" + report_ + "'\n"},
      {"--out through a link",
       {"calc", "--db", db_, report_, "--out", link},
       "vornix calc: --out '" + link + "' names the report '" + report_ + "'\n"},
      {"--out a hard link of the report",
       {"calc", "--db", db_, report_, "--out", hard},
       "vornix calc: --out '" + hard + "' names the report '" + report_ + "'\n"},
      {"--trace the report",
       {"calc", "--db", db_, report_, "--trace", link},
       "vornix calc: --trace '" + link + "' names the report '" + report_ + "'\n"},
      {"--out the account set",
       {"calc", "--db", db_, report_, "--out", db_},
       "vornix calc: --out '" + db_ + "' names the account set '" + db_ + "'\n"},
      {"--trace the file of --out",
       {"calc", "--db", db_, report_, "--out", out, "--trace", out},
       "vornix calc: --trace '" + out + "' names the same file as --out '" + out + "'\n"},
  };
  const std::string account = ReadFile(db_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramResult r = RunProgram(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(ReadFile(report_), "名称,值\n余额,=WLJE(1001,DQYE)\n");
    EXPECT_EQ(ReadFile(db_), account);
    EXPECT_EQ(Names(dir_.File("")), (std::vector<std::string>{"account.db", "hard.csv", "link.csv", "report.csv"}));
  }
}

TEST_F(Files, AReplacedFileKeepsItsModeAndOwner) {
  const std::string out = dir_.File("out.csv"), trace = dir_.File("trace.txt"), fresh = dir_.File("fresh.csv");
  const bool root = geteuid() == 0;
  WriteFile(out, "an earlier table\n");
  WriteFile(trace, "an earlier trace\n");
  ASSERT_EQ(chmod(out.c_str(), 0600), 0);
  ASSERT_EQ(chmod(trace.c_str(), 0640), 0);
  if (root) {
    ASSERT_EQ(chown(out.c_str(), Nobody(), Nobody()), 0);
  }
  const mode_t mask = umask(022);
  ASSERT_EQ(RunProgram({"calc", "--db", db_, report_, "--out", out, "--trace", trace}).exitCode, 0);
  ASSERT_EQ(RunProgram({"calc", "--db", db_, report_, "--out", fresh}).exitCode, 0);
  umask(mask);
  struct Case {
    std::string path;
    mode_t mode;
    uid_t owner;
  };
  const Case cases[] = {
      {out, 0600, root ? Nobody() : geteuid()},
      {trace, 0640, geteuid()},
      {fresh, 0644, geteuid()},  // a new file: 0666 less the umask, as any program makes one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    struct stat st {};
    ASSERT_EQ(stat(c.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_uid, c.owner);
  }
  EXPECT_EQ(ReadFile(out), "名称,值\n余额,350.75\n");
}

// A run killed while it wrote (kill -9) leaves its file aside, and SQLite's journal beside it; the next run that
// writes the same file removes what a process that is gone left, and nothing of a process that lives.
TEST_F(Files, RemovesWhatAKilledRunLeftAsideForTheSameFile) {
  const std::string dead = std::to_string(DeadProcess()), live = std::to_string(getpid());
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string name;  // the file written
  };
  const Case cases[] = {
      {"calc", {"calc", "--db", db_, report_, "--out", dir_.File("out.csv")}, "out.csv"},
      {"demo", {"demo", "--db", dir_.File("demo.db")}, "demo.db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string aside = "." + c.name + ".vornix-tmp.";
    struct Left {
      std::string name;
      bool stays;
    };
    const Left left[] = {
        {aside + dead, false},
        {aside + dead + "-journal", false},
        {aside + live, true},                  // a process that lives
        {aside + "x", true},                   // no process number
        {"." + c.name + ".vornix-tmp", true},  // none either
        {".other.vornix-tmp." + dead, true},   // another file's
    };
    for (const Left& l : left) WriteFile(dir_.File(l.name), "left\n");
    const ProgramResult r = RunProgram(c.args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const Left& l : left) {
      SCOPED_TRACE(l.name);
      EXPECT_EQ(fs::exists(dir_.File(l.name)), l.stays);
      fs::remove(dir_.File(l.name));
    }
  }
}

// A file may grow only so far (ulimit -f): each write fails with its reason, the file it was to replace stays as
// it was, and nothing made aside (nor SQLite's journal) is left.
TEST_F(Files, AWriteThatFailsSaysWhyAndLeavesNothingBehind) {
  const std::string out = dir_.File("out.csv"), trace = dir_.File("trace.txt"), demo = dir_.File("demo.db");
  std::string big = "名称,值\n";
  for (int i = 0; i < 100; ++i) big += "余额,=WLJE(1001,DQYE)\n";
  const std::string bigReport = dir_.File("big.csv");
  WriteFile(bigReport, big);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string file;  // stays as it was
    std::string err;
  };
  const Case cases[] = {
      {"CSV --out",
       {"calc", "--db", db_, bigReport, "--out", out},
       out,
       "vornix calc: cannot write '" + out + "': File too large\n"},
      // The trace is written first: the run ends there.
      {"--trace",
       {"calc", "--db", db_, bigReport, "--trace", trace, "--out", out},
       trace,
       "vornix calc: cannot write '" + trace + "': File too large\n"},
      {"demo",
       {"demo", "--db", demo},
       demo,
       "vornix demo: cannot create the demo account set in '" + demo + "': disk I/O error (File too large)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(c.file, "as it was\n");
    const ProgramResult r = RunLimited(c.args, RLIMIT_FSIZE, 1024);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(ReadFile(c.file), "as it was\n");
    fs::remove(c.file);
    EXPECT_EQ(Names(dir_.File("")), (std::vector<std::string>{"account.db", "big.csv", "report.csv"}));
  }
}

// Out of memory is said as such, wherever in the run it comes. AddressSanitizer ends a program whose allocation
// fails instead of letting it throw, so the sanitized build cannot show it.
TEST_F(Files, OutOfMemoryIsSaidAndEndsTheRunWithExitCode3) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer ends the program at a failed allocation";
#endif
  // One row of six million cells: some 192 MB of cell texts, past the limit below.
  std::string row;
  for (int i = 0; i < 6'000'000; ++i) row += "a,";
  row += "=WLJE(1001,DQYE)\n";
  const std::string big = dir_.File("big.csv"), out = dir_.File("out.csv");
  WriteFile(big, row);
  WriteFile(out, "an earlier table\n");
  const ProgramResult r = RunLimited({"calc", "--db", db_, big, "--out", out}, RLIMIT_AS, 160u << 20);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.err, "vornix calc: out of memory\n");
  EXPECT_EQ(ReadFile(out), "an earlier table\n");
}

}  // namespace
