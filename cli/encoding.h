// The program's edge between the terminal's UTF-8 and the library's GBK (code page 936). Texts cross only here,
// through iconv, so nothing else of the program needs to know which encoding a byte string is in.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Offset of the first byte that does not begin a well-formed UTF-8 sequence, or nullopt when `text` is valid.
// Example: FirstInvalidUtf8("ab\xff") == 2.
[[nodiscard]] std::optional<std::size_t> FirstInvalidUtf8(std::string_view text);

// GBK bytes for valid UTF-8 text; nullopt when a character has no GBK form (the offset of that character in
// `utf8` goes to *badOffset when given).
[[nodiscard]] std::optional<std::string> Utf8ToGbk(std::string_view utf8, std::size_t* badOffset = nullptr);

// UTF-8 for GBK bytes. Never fails: a byte that is not GBK (a character cut at a buffer's end, say) becomes
// U+FFFD, so whatever the library answers can be shown; *replaced (when given) is set when that happened.
[[nodiscard]] std::string GbkToUtf8(std::string_view gbk, bool* replaced = nullptr);
