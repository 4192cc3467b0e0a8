// dlopen and dlsym of the library's entry points.
#include "report/library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace {

// Where a bare name is looked for when the loader's own search does not find it: beside the program and in its
// ../lib (the build tree keeps the library there too). The program's RUNPATH names ../lib already, but the
// loader only honours it for the object that calls dlopen, and under AddressSanitizer that caller is the
// sanitizer's interceptor, not the program.
std::vector<std::string> FallbackDirectories() {
  std::vector<std::string> dirs;
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    std::string path(exe, static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
      const std::string dir = path.substr(0, slash);
      dirs.push_back(dir);
      dirs.push_back(dir + "/../lib");
    }
  }
  return dirs;
}

}  // namespace

Library::Library(const std::string& nameOrPath) {
  handle_ = dlopen(nameOrPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ != nullptr) return;
  const char* why = dlerror();
  error_ = why != nullptr ? why : "cannot load " + nameOrPath;
  if (nameOrPath.find('/') != std::string::npos) return;
  for (const std::string& dir : FallbackDirectories()) {
    const std::string path = dir + "/" + nameOrPath;
    if (access(path.c_str(), F_OK) != 0) continue;
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ != nullptr) return;
    why = dlerror();
    error_ = why != nullptr ? why : "cannot load " + path;
    return;
  }
}

Library::~Library() {
  if (handle_ != nullptr) dlclose(handle_);
}

EntryPoint Library::Find(std::string_view family, std::string_view suffix) {
  if (handle_ == nullptr) return nullptr;
  for (const Found& f : found_) {
    const std::string_view n = f.name;
    if (n.size() == family.size() + 1 + suffix.size() && n.substr(0, family.size()) == family &&
        n[family.size()] == '_' && n.substr(family.size() + 1) == suffix) {
      return f.entry;
    }
  }
  const std::string name = std::string(family) + "_" + std::string(suffix);
  dlerror();
  void* symbol = dlsym(handle_, name.c_str());
  if (symbol == nullptr) {
    error_ = "the library does not export " + name;
    return nullptr;
  }
  // POSIX guarantees that a dlsym result converts to a function pointer.
  found_.push_back({name, reinterpret_cast<EntryPoint>(symbol)});
  return found_.back().entry;
}

EntryPoint Library::Require(std::string_view family, std::string_view suffix) {
  EntryPoint entry = Find(family, suffix);
  if (entry == nullptr) throw std::runtime_error(error_);
  return entry;
}
