// The library the recorder stands in for: loaded once, on the first call, from VORNIX_RECORD_TARGET or the
// default (vornix-target.dll beside the recorder on Windows, the library's SONAME elsewhere).
#pragma once

#include <string>

#include "record/entries.h"

namespace record {

struct Target {
  std::string name;   // as loaded: the variable's value or the default
  std::string error;  // why it is not usable; empty when it is
  VornixEntry entries[kEntryCount] = {};
};

// The target, loaded on the first use from any thread; a failure is told once on stderr.
[[nodiscard]] const Target& TheTarget();

// Texts written into the host's objects come from the allocator both sides share (vornix.h): the process heap
// on Windows, malloc elsewhere.
[[nodiscard]] char* SharedAlloc(const std::string& text);
void SharedFree(char* text);

}  // namespace record
