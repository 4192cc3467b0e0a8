// The library as the real host meets it: loaded by name at run time, its entry points found by their exported
// names. The program is not linked against it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The family entry points' one signature (on Linux the calling convention is the platform's default).
using EntryPoint = int (*)(void*);

class Library {
 public:
  // Loads `nameOrPath` (a bare name goes through the dynamic loader's search, a path is taken as it is).
  // On failure ok() is false and error() says why.
  explicit Library(const std::string& nameOrPath);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  [[nodiscard]] bool ok() const { return handle_ != nullptr; }
  [[nodiscard]] const std::string& error() const { return error_; }
  // The entry point `family` + "_" + `suffix` (WLJE_SQLMode), or null with error() set.
  [[nodiscard]] EntryPoint Find(std::string_view family, std::string_view suffix);
  // The same entry point, or std::runtime_error with error(): a library without it is not one to run.
  [[nodiscard]] EntryPoint Require(std::string_view family, std::string_view suffix);

 private:
  void* handle_ = nullptr;
  std::string error_;
  // The entries found, by "FAMILY_SUFFIX": a report asks for the same few per cell.
  struct Found {
    std::string name;
    EntryPoint entry;
  };
  std::vector<Found> found_;
};
