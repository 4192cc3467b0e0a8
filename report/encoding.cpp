// iconv conversions between UTF-8 and GBK for the command line's input and output.
#include "report/encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <iostream>

namespace {

// One iconv descriptor, opened once for every conversion of its direction (opening one costs more than
// converting a formula).
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  [[nodiscard]] bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // In its initial state, whatever the last conversion left.
  iconv_t get() const {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    return cd_;
  }

 private:
  iconv_t cd_;
};

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Converts as much of [*in, *in + *inLeft) as iconv takes, appending to `out`. Answers iconv's errno, 0 when
// everything was converted.
int Step(iconv_t cd, const char** in, std::size_t* inLeft, std::string& out) {
  char buffer[4096];
  while (*inLeft > 0) {
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    char* src = const_cast<char*>(*in);
    const std::size_t r = iconv(cd, &src, inLeft, &dst, &dstLeft);
    *in = src;
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG) return errno;
  }
  return 0;
}

// ASCII is the same bytes in UTF-8 and GBK.
bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::optional<std::size_t> FirstInvalidUtf8(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t c = s[i];
    std::size_t len;
    std::uint32_t min;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, min = 0x10000;
    } else {
      return i;
    }
    if (i + len > n) return i;
    std::uint32_t cp = c & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8 either.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
    i += len;
  }
  return std::nullopt;
}

std::optional<std::string> Utf8ToGbk(std::string_view utf8, std::size_t* badOffset) {
  if (IsAscii(utf8)) return std::string(utf8);
  thread_local const Converter cv("GBK", "UTF-8");
  if (!cv.ok()) return std::nullopt;
  std::string out;
  out.reserve(utf8.size());
  const char* in = utf8.data();
  std::size_t left = utf8.size();
  if (Step(cv.get(), &in, &left, out) != 0) {
    if (badOffset != nullptr) *badOffset = static_cast<std::size_t>(in - utf8.data());
    return std::nullopt;
  }
  return out;
}

std::string GbkToUtf8(std::string_view gbk, bool* replaced) {
  if (IsAscii(gbk)) return std::string(gbk);
  thread_local const Converter cv("UTF-8", "GBK");
  std::string out;
  if (!cv.ok()) return std::string(gbk);
  out.reserve(gbk.size() * 3 / 2);
  const char* in = gbk.data();
  std::size_t left = gbk.size();
  while (left > 0) {
    if (Step(cv.get(), &in, &left, out) == 0) break;
    // Not GBK here (EILSEQ) or cut off at the end (EINVAL): show one replacement and go on after the byte.
    out += kReplacement;
    if (replaced != nullptr) *replaced = true;
    ++in;
    --left;
  }
  return out;
}

std::string GbkOfUtf8(const std::string& text, const std::string& what, std::string_view hint) {
  if (auto bad = FirstInvalidUtf8(text)) {
    throw BadText(what + " is not valid UTF-8 (byte " + std::to_string(*bad + 1) + ")" + std::string(hint));
  }
  std::size_t at = 0;
  auto gbk = Utf8ToGbk(text, &at);
  if (!gbk) {
    throw BadText(what + " has a character that GBK cannot hold (byte " + std::to_string(at + 1) + ")");
  }
  return *gbk;
}

std::string Edge::In(const std::string& text, const std::string& what) const {
  if (gbk_) return text;
  return GbkOfUtf8(text, what, "; give UTF-8 text, or GBK with --encoding gbk");
}

std::string Edge::Out(std::string_view gbk) const {
  if (gbk_) return std::string(gbk);
  bool replaced = false;
  std::string utf8 = GbkToUtf8(gbk, &replaced);
  // Said once a run: the user learns that what is shown is not all there is, and how to see the bytes.
  static bool told = false;
  if (replaced && !told) {
    told = true;
    std::cerr << "vornix: the library's answer holds bytes that are no GBK character; they are shown as U+FFFD"
                 " (--encoding gbk shows the bytes as they are)\n";
  }
  return utf8;
}
