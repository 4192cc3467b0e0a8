// Runs the built vornix program as a user would: arguments, standard input, and what it prints and answers.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

struct ProgramResult {
  int exitCode = -1;  // -1: killed by a signal
  std::string out;
  std::string err;
};

// A folder of its own for one test's files, removed at the end.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/vornix-cli-test-XXXXXX";
    path_ = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
  }
  ~TempDir() {
    std::error_code ignored;
    if (path_ != "/tmp") std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Starts the program with `args`, standard input read from the file `in` and the outputs written to the files
// `out` and `err` (made afresh; `out` is opened as it is when `outIsDevice`, for /dev/full and the like).
// The process id, or 0 when it could not be started.
inline pid_t SpawnProgram(const std::vector<std::string>& args, const std::string& in, const std::string& out,
                          const std::string& err, bool outIsDevice = false,
                          const std::string& program = VORNIX_CLI_PATH) {
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), outIsDevice ? O_WRONLY : O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit code of a started program once it ends; -1 when a signal ended it or it never started.
inline int WaitForProgram(pid_t pid) {
  if (pid == 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Standard input and both outputs go through files, so a megabyte of input cannot block on a pipe.
inline ProgramResult RunProgram(const std::vector<std::string>& args, const std::string& input = "",
                                const std::string& program = VORNIX_CLI_PATH) {
  TempDir dir;
  const std::string in = dir.File("stdin"), out = dir.File("stdout"), err = dir.File("stderr");
  std::ofstream(in, std::ios::binary) << input;
  ProgramResult result;
  result.exitCode = WaitForProgram(SpawnProgram(args, in, out, err, false, program));
  result.out = ReadFile(out);
  result.err = ReadFile(err);
  return result;
}
