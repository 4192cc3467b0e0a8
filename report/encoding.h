// The program's edge between the terminal's UTF-8 and the library's GBK (code page 936). Texts cross only here,
// through iconv, so nothing else of the program needs to know which encoding a byte string is in.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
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

// A text the program was given that it cannot take as it is: its message names the text and the byte.
struct BadText : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// GBK bytes of the UTF-8 `text`; BadText naming `what` and the byte when the text is not valid UTF-8
// (`hint` follows that message) or holds a character that GBK cannot hold.
[[nodiscard]] std::string GbkOfUtf8(const std::string& text, const std::string& what, std::string_view hint = "");

// The edge between the terminal and the library.
class Edge {
 public:
  explicit Edge(bool gbk) : gbk_(gbk) {}

  // `text` in GBK; `what` names it in messages (FORMULA, --unit-name).
  [[nodiscard]] std::string In(const std::string& text, const std::string& what) const;
  [[nodiscard]] std::string Out(std::string_view gbk) const;
  [[nodiscard]] bool gbk() const { return gbk_; }

 private:
  bool gbk_;
};
