// The shared allocator behind the host texts.
#include "host/hosttext.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace {

// Both branches must name the same heap as RawFree; failure comes back as null, since no flag asks
// HeapAlloc to raise an exception.
void* RawAlloc(std::size_t bytes) {
#if defined(_WIN32)
  return HeapAlloc(GetProcessHeap(), 0, bytes);
#else
  return std::malloc(bytes);
#endif
}

void RawFree(void* p) {
#if defined(_WIN32)
  HeapFree(GetProcessHeap(), 0, p);
#else
  std::free(p);
#endif
}

}  // namespace

char* HostTextAlloc(std::string_view text) {
  if (text.empty()) return nullptr;
  // The extra byte holds the NUL, which a string_view need not have: "ABC" takes 4 bytes.
  char* p = static_cast<char*>(RawAlloc(text.size() + 1));
  if (p == nullptr) return nullptr;
  std::memcpy(p, text.data(), text.size());
  p[text.size()] = '\0';
  return p;
}

void HostTextFree(char* text) {
  if (text != nullptr) RawFree(text);
}

bool HostTextAssignBoth(char*& first, std::string_view firstText, char*& second, std::string_view secondText) {
  char* a = HostTextAlloc(firstText);
  char* b = HostTextAlloc(secondText);
  // A null copy means failure only for a non-empty text; for an empty one it is the proper value.
  if ((a == nullptr && !firstText.empty()) || (b == nullptr && !secondText.empty())) {
    HostTextFree(a);
    HostTextFree(b);
    return false;
  }
  // Both copies exist by now, so either text may view either old value, even to swap the two
  // members.
  HostTextFree(first);
  first = a;
  HostTextFree(second);
  second = b;
  return true;
}

bool HostTextAssign(char*& slot, std::string_view text) {
  char* copy = HostTextAlloc(text);  // before the free: `text` may view the old value
  HostTextFree(slot);
  slot = copy;
  // Asks only for the view's length, so it is valid even when `text` viewed the value just freed.
  return copy != nullptr || text.empty();
}
