// One log line being built: a JSON object whose texts are written as the hex of their bytes (null stays null),
// so that any GBK byte string travels unchanged and the line stays plain ASCII.
// Example: Line l; l.Begin(); l.Text("call", "W1"); l.Int("flags", 3); l.End(); l.str() == R"({"call":"5731","flags":3})"
// Nothing here throws: the line is built inside the library's calls of the host's operations, where no
// exception may pass. Should memory run out, the line is marked broken and is not written.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace record {

class Line {
 public:
  Line() = default;
  // Built in `storage` (emptied first): a buffer kept from an earlier line grows no more.
  explicit Line(std::string storage) noexcept : s_(std::move(storage)) { s_.clear(); }

  // `key` null inside an array.
  void Begin(const char* key = nullptr) { Open(key, '{'); }
  void BeginArray(const char* key) { Open(key, '['); }
  void End() { Close('}'); }
  void EndArray() { Close(']'); }
  void Text(const char* key, const char* text);  // hex, or null
  void Text(const char* key, const char* text, std::size_t length);  // the hex of `length` bytes of `text`
  void Int(const char* key, long long value);
  void Bool(const char* key, bool value);
  void Null(const char* key);
  void Name(const char* key, const char* ascii);  // a plain ASCII name (an operation, an entry point)
  void Escaped(const char* key, const std::string& text);  // any text, JSON-escaped (the header's target)

  [[nodiscard]] std::string& str() { return s_; }
  [[nodiscard]] bool broken() const { return broken_; }
  // The buffer, for the next line to be built in.
  [[nodiscard]] std::string Release() noexcept { return std::move(s_); }

 private:
  template <typename Append>
  void Safely(Append append) noexcept {
    if (broken_) return;
    try {
      append();
    } catch (...) {
      broken_ = true;
    }
  }
  void Key(const char* key);
  void Open(const char* key, char bracket);
  void Close(char bracket);

  std::string s_;
  bool first_ = true;  // no comma before the next member
  bool broken_ = false;
};

}  // namespace record
