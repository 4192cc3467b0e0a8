// Where the command line writes, and which account-set files it opens: a path is written only when it names a
// regular file or nothing, reached through no link that the kernel's protected_symlinks rule would refuse to
// follow, and then only through a file made beside it and renamed over it. Refusals end the run with exit code
// 2, write failures with 3 and their reason.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A path as the program is to write it, found when it was checked.
struct WritablePath {
  std::string given;    // as the user gave it, for messages
  std::string path;     // absolute, every link on the way followed: the file that is replaced (a link stays)
  bool exists = false;  // a regular file stands there now; then:
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;  // its permission bits, which the replacement keeps
  uid_t owner = 0;  // and its owner, which it keeps where the program may give a file away (as root)
  gid_t group = 0;
};

// `given` as a file to write; `label` names it in messages ("--out", "--trace", "--db"). Throws Failure: exit 2
// when it (or what its links name) is a directory, FIFO, device or socket, or when a link on the way is one that
// protected_symlinks refuses: in a sticky world-writable directory (/tmp), owned neither by the user nor by the
// directory's owner. Exit 3 when a name on the way cannot be looked at.
[[nodiscard]] WritablePath CheckWritable(const std::string& given, const std::string& label);

// A file that a run reads or writes, named for messages: {"the report", "r.csv"}, {"--out", "out.csv"}.
struct NamedPath {
  std::string label;
  std::string path;  // empty: none
};

// Checks each of `outputs` (CheckWritable), then that none of them is one of `inputs` (after links: the same
// file, a hard link included) nor another output: replacing the report with its values would lose its
// formulas. Throws Failure with exit 2 ("--out 'x.csv' names the report 'r.csv'").
void CheckOutputs(const std::vector<NamedPath>& outputs, const std::vector<NamedPath>& inputs);

// What a write aside does with the file it is given: writes it by name and answers true, or false with *error.
using MakeFile = std::function<bool(const std::string& aside, std::string* error)>;

// Makes `target.path` aside and renames it over it, so that a half-made file never stands under its name. The
// file aside is `.NAME.vornix-tmp.PID` in the same directory, created afresh (never through a link); before it
// is made, what a run that died left there for the same NAME (its process gone) is removed, and when this write
// fails, the file aside and whatever was made beside it (SQLite's "-journal") go. The replaced file's permission
// bits, and as root its owner, are kept; the file is synced before the rename. False with *error (the reason,
// as strerror says it) when anything fails; `target` stays as it was then.
bool MakeAside(const WritablePath& target, const MakeFile& make, std::string* error);

// CheckWritable, then MakeAside with `make`, or with `text` as the file's bytes. Throws Failure: exit 2 for a
// refused path, exit 3 "cannot write 'GIVEN': REASON".
void WriteAside(const std::string& given, const std::string& label, const MakeFile& make);
void WriteTextAside(const std::string& given, const std::string& label, std::string_view text);

// Throws Failure (exit 2) when `address` names an SQLite account set that is a directory, FIFO, device or
// socket: SQLite would block on a FIFO for ever, before any time limit applies. A PostgreSQL address is no path,
// and a file that is not there is left to SQLite to say so. `context` begins the message ("cannot open the
// account-set database 'X'").
void CheckAccountSetFile(const std::string& address, const std::string& context);
