// Reading a GBK text from byte t: inside the run of lead bytes that t belongs to, characters start at every
// second byte from t; one byte behind that run every reading of the text agrees again. So a reading from any
// byte is known from the reading from byte 0 plus the run ends.
#include "platform/gbkindex.h"

#include "platform/ansistring.h"

GbkIndex::GbkIndex(std::string_view text) : text_(text) {
  for (char c : text) {
    if (gbk::IsLeadByte(static_cast<unsigned char>(c))) {
      hasLead_ = true;
      break;
    }
  }
  if (!hasLead_) return;

  const std::size_t n = text.size();
  start_.assign(n + 1, false);
  runEnd_.assign(n, 0);
  for (std::size_t i = 0; i < n;) {
    start_[i] = true;
    i += (gbk::IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < n) ? 2 : 1;
  }
  start_[n] = true;
  std::uint32_t end = static_cast<std::uint32_t>(n);
  for (std::size_t i = n; i-- > 0;) {
    if (gbk::IsLeadByte(static_cast<unsigned char>(text[i]))) {
      runEnd_[i] = end;
    } else {
      end = static_cast<std::uint32_t>(i);
    }
  }
}

bool GbkIndex::IsCharStart(std::size_t from, std::size_t x) const {
  if (!hasLead_ || x == from) return true;
  if (x >= text_.size()) return true;
  if (gbk::IsLeadByte(static_cast<unsigned char>(text_[from]))) {
    if (x <= runEnd_[from]) return (x - from) % 2 == 0;
  }
  return start_[x];
}

std::size_t GbkIndex::DivergentByte(std::size_t from) const {
  if (!hasLead_ || from >= text_.size()) return npos;
  if (!gbk::IsLeadByte(static_cast<unsigned char>(text_[from]))) return from;
  std::size_t b = runEnd_[from];
  return b < text_.size() ? b : npos;
}

std::size_t GbkIndex::Find(std::string_view hay, std::size_t from, std::string_view needle) const {
  if (needle.empty()) return npos;
  for (std::size_t p = hay.find(needle, from); p != npos; p = hay.find(needle, p + 1)) {
    if (IsCharStart(from, p)) return p;
  }
  return npos;
}
