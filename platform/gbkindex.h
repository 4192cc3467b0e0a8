// Character boundaries of one GBK text as seen from any of its bytes. Operations that search a text, then
// search its rest again as a fresh text (replace-all, whole-word search), must read that rest from its own
// first byte: when the rest begins on a trail byte, its characters pair up differently. This index answers
// such questions in constant time, so those operations stay linear however many times they restart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class GbkIndex {
 public:
  explicit GbkIndex(std::string_view text);

  // Whether 0-based byte x starts a character when the text is read from byte `from` on (from <= x).
  [[nodiscard]] bool IsCharStart(std::size_t from, std::size_t x) const;

  // 0-based position of the first occurrence of `needle` in hay[from..] that starts a character of the
  // rest read from `from`, or npos. `hay` is the indexed text or a copy of the same length whose lead bytes
  // are unchanged (such as its upper-cased form).
  [[nodiscard]] std::size_t Find(std::string_view hay, std::size_t from, std::string_view needle) const;

  // For the rest read from `from`: the one byte whose character role can differ from the role it has when
  // the whole text is read from its start (every later byte agrees), or npos. Upper-casing may differ there.
  [[nodiscard]] std::size_t DivergentByte(std::size_t from) const;

  static constexpr std::size_t npos = std::string_view::npos;

 private:
  std::string_view text_;
  bool hasLead_ = false;
  std::vector<bool> start_;           // character starts when read from byte 0
  std::vector<std::uint32_t> runEnd_; // for a lead byte: end of its run of lead bytes
};
