// The log line's JSON, written by hand: the recorder depends on nothing but the C++ standard library.
#include "record/line.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace record {

namespace {

// "00" to "ff": one look-up a byte.
struct HexPairs {
  // Two digits without a terminating null, so a pair is copied by length and not as a string.
  char pairs[256][2];
};
constexpr HexPairs MakeHexPairs() {
  constexpr char kDigits[] = "0123456789abcdef";
  HexPairs h{};
  for (int b = 0; b < 256; ++b) {
    h.pairs[b][0] = kDigits[b >> 4];
    h.pairs[b][1] = kDigits[b & 15];
  }
  return h;
}
constexpr HexPairs kHexPairs = MakeHexPairs();

}  // namespace

// `,"key":` in one step: a line has some seventy members.
void Line::Key(const char* key) {
  const std::size_t n = key != nullptr ? std::strlen(key) : 0;
  const std::size_t at = s_.size();
  const bool comma = !first_;
  // Grown once and then filled in place: the 3 covers two quotes and the colon, so "flags" after
  // another member takes 1 + 5 + 3 = 9 bytes. The data pointer is taken only afterwards, because
  // resizing may move the buffer.
  s_.resize(at + (comma ? 1 : 0) + (key != nullptr ? n + 3 : 0));
  first_ = false;
  char* out = s_.data() + at;
  if (comma) *out++ = ',';
  if (key == nullptr) return;
  *out++ = '"';
  std::memcpy(out, key, n);
  out += n;
  *out++ = '"';
  *out = ':';
}

void Line::Open(const char* key, char bracket) {
  Safely([&] {
    Key(key);
    s_ += bracket;
    // Set after Key, which still needs the enclosing container's state to decide on its own comma.
    first_ = true;
  });
}

void Line::Close(char bracket) {
  Safely([&] {
    s_ += bracket;
    // The container just closed, even an empty one, is a member of the enclosing one, so whatever
    // follows needs a comma. This is why one flag serves any nesting depth.
    first_ = false;
  });
}

void Line::Text(const char* key, const char* text) {
  if (text == nullptr) {
    Null(key);
    return;
  }
  Text(key, text, std::strlen(text));
}

void Line::Text(const char* key, const char* text, std::size_t length) {
  Safely([&] {
    Key(key);
    const std::size_t at = s_.size();
    // Two digits a byte plus the quotes: "W1" takes 6 bytes.
    s_.resize(at + 2 * length + 2);
    char* out = s_.data() + at;
    *out++ = '"';
    for (std::size_t i = 0; i < length; ++i, out += 2) {
      // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
      std::memcpy(out, kHexPairs.pairs[static_cast<unsigned char>(text[i])], 2);
    }
    *out = '"';
  });
}

void Line::Int(const char* key, long long value) {
  Safely([&] {
    Key(key);
    // The longest value, the minimum of a 64-bit long long, takes 20 characters, so the
    // conversion's error code needs no check.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    s_.append(digits, end);
  });
}

void Line::Bool(const char* key, bool value) {
  Safely([&] {
    Key(key);
    s_ += value ? "true" : "false";
  });
}

void Line::Null(const char* key) {
  Safely([&] {
    Key(key);
    s_ += "null";
  });
}

void Line::Name(const char* key, const char* ascii) {
  Safely([&] {
    Key(key);
    s_ += '"';
    // Appended unescaped, so the name must be non-null and hold no quote, backslash or control
    // character.
    s_ += ascii;
    s_ += '"';
  });
}

void Line::Escaped(const char* key, const std::string& text) {
  Safely([&] {
    Key(key);
    s_ += '"';
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        s_ += '\\';
        s_ += c;
      } else if (byte < 0x20) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", byte);
        s_ += escape;
      } else {
        s_ += c;  // bytes from 0x80 up as they are: a file name in the system's code page
      }
    }
    s_ += '"';
  });
}

}  // namespace record
