// Test helpers for GBK bytes: failure messages show texts as hex, so a wrong Chinese byte is readable.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

inline std::string Hex(std::string_view s) {
  std::string r;
  char buf[8];
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F) {
      r += static_cast<char>(c);
    } else {
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      r += buf;
    }
  }
  return r;
}

// EXPECT_BYTES(actual, expected): equal bytes, shown as hex when they differ.
#define EXPECT_BYTES(actual, expected) EXPECT_EQ(Hex(actual), Hex(expected))

// `piece` written `times` times: the long inputs of the tests.
inline std::string Repeat(const std::string& piece, int times) {
  std::string r;
  r.reserve(piece.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) r += piece;
  return r;
}
