// Loading the target with the system loader, and the shared allocator of the host's texts.
#include "record/target.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#ifndef VORNIX_RECORD_DEFAULT_TARGET
#define VORNIX_RECORD_DEFAULT_TARGET "libvornix.so.0"
#endif

namespace record {

namespace {

#if defined(_WIN32)
HMODULE OwnModule() {
  HMODULE self = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&OwnModule), &self);
  return self;
}

// vornix-target.dll in the recorder's own folder: a site renames the library in service and puts the recorder
// under its name.
std::string DefaultTarget() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(OwnModule(), path, sizeof path);
  std::string dir = n > 0 && n < sizeof path ? std::string(path, n) : std::string();
  const std::size_t slash = dir.find_last_of("\\/");
  dir = slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
  return dir + "vornix-target.dll";
}

void Load(Target& t) {
  HMODULE lib = LoadLibraryA(t.name.c_str());
  if (lib == nullptr) {
    t.error = "cannot load the library " + t.name + " (error " + std::to_string(GetLastError()) + ")";
    return;
  }
  if (lib == OwnModule()) {
    t.error = "VORNIX_RECORD_TARGET names the recorder itself (" + t.name + ")";
    return;
  }
  for (int i = 0; i < kEntryCount; ++i) {
    FARPROC found = GetProcAddress(lib, EntryName(static_cast<EntryIndex>(i)));
    t.entries[i] = reinterpret_cast<VornixEntry>(reinterpret_cast<void (*)()>(found));
  }
}
#else
std::string DefaultTarget() { return VORNIX_RECORD_DEFAULT_TARGET; }

// The recorder's own folder, where a bare name is looked for when the loader's search does not find it (a
// build tree, or a sanitizer's dlopen interceptor that is not the recorder and so lacks its RUNPATH).
std::string OwnFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || info.dli_fname == nullptr) return {};
  const std::string path = info.dli_fname;
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void* Open(const std::string& name, std::string& error) {
  void* lib = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char* why = dlerror();
    error = why != nullptr ? why : "cannot load " + name;
  }
  return lib;
}

void Load(Target& t) {
  std::string why;
  void* lib = Open(t.name, why);
  if (lib == nullptr && t.name.find('/') == std::string::npos) {
    std::string ignored;
    lib = Open(OwnFolder() + t.name, ignored);
  }
  if (lib == nullptr) {
    t.error = "cannot load the library " + t.name + ": " + why;
    return;
  }
  Dl_info info{};
  void* first = dlsym(lib, EntryName(kWLJE_IFInit));
  if (first != nullptr && dladdr(first, &info) != 0 && info.dli_fbase != nullptr) {
    Dl_info own{};
    if (dladdr(reinterpret_cast<void*>(&OwnFolder), &own) != 0 && own.dli_fbase == info.dli_fbase) {
      t.error = "VORNIX_RECORD_TARGET names the recorder itself (" + t.name + ")";
      return;
    }
  }
  for (int i = 0; i < kEntryCount; ++i) {
    void* found = dlsym(lib, EntryName(static_cast<EntryIndex>(i)));
    std::memcpy(&t.entries[i], &found, sizeof found);  // POSIX: a symbol's address converts to a function's
  }
}
#endif

}  // namespace

const Target& TheTarget() {
  static Target target;
  static std::once_flag once;
  std::call_once(once, [] {
    const char* named = std::getenv("VORNIX_RECORD_TARGET");
    target.name = named != nullptr && *named != '\0' ? named : DefaultTarget();
    Load(target);
    if (!target.error.empty()) std::fprintf(stderr, "vornix-record: %s\n", target.error.c_str());
  });
  return target;
}

char* SharedAlloc(const std::string& text) {
  if (text.empty()) return nullptr;  // the empty text is stored as null
#if defined(_WIN32)
  char* p = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, text.size() + 1));
#else
  char* p = static_cast<char*>(std::malloc(text.size() + 1));
#endif
  if (p != nullptr) std::memcpy(p, text.c_str(), text.size() + 1);
  return p;
}

void SharedFree(char* text) {
  if (text == nullptr) return;
#if defined(_WIN32)
  HeapFree(GetProcessHeap(), 0, text);
#else
  std::free(text);
#endif
}

}  // namespace record
