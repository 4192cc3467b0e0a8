// A build without a window toolkit (a server build on Linux): every progress form lives in memory only.
#include "progress/window.h"

namespace progress {

std::unique_ptr<Window> OpenPlatformWindow(const FormSettings&) { return nullptr; }
bool PlatformWindowExists(std::uintptr_t) { return false; }

}  // namespace progress
