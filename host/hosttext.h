// Texts that the library stores into the host's objects. Both sides must be able to free them, so they come
// from one allocator that both reach: the process heap on Windows, malloc elsewhere.
#pragma once

#include <string_view>

// A NUL-terminated copy of `text` from the shared allocator; null for the empty text, and null when the
// allocator has no memory left.
[[nodiscard]] char* HostTextAlloc(std::string_view text);
// Frees a text from HostTextAlloc (or from the host's own use of the same allocator); null is allowed.
void HostTextFree(char* text);
// Replaces the text member `slot` by a copy of `text`, freeing the previous value. False when the copy could
// not be allocated: the member is then null (the empty text), never the stale previous value.
bool HostTextAssign(char*& slot, std::string_view text);
// Replaces two text members at once, or neither: both copies are made before either old value is freed. False
// when a copy could not be allocated; both members then keep their previous values.
bool HostTextAssignBoth(char*& first, std::string_view firstText, char*& second, std::string_view secondText);
// The text a member or an answer of the host holds; null reads as the empty text.
[[nodiscard]] inline std::string_view HostTextView(const char* text) {
  return text == nullptr ? std::string_view() : std::string_view(text);
}
