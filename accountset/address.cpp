// Account-set addresses: which database engine an address names, and how it is shown in messages. Where libpq
// is linked it takes the address apart itself; the program's own reading of a URI only picks the bytes that
// could be a password, and libpq then confirms that hiding them hid the passwords and nothing else.
#include "accountset/address.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#ifdef VORNIX_WITH_POSTGRESQL
#include <libpq-fe.h>
#endif

namespace {

constexpr std::string_view kMask = "***";
constexpr std::string_view kHidden = "(address hidden)";
constexpr std::size_t npos = std::string_view::npos;

bool IsPostgresUri(std::string_view address) {
  return address.substr(0, 13) == "postgresql://" || address.substr(0, 11) == "postgres://";
}

// libpq's secret keys (password, sslpassword) both hold the word; any case counts, so that a key libpq refuses
// ("PASSWORD=...") still marks a password.
bool MentionsPassword(std::string_view text) {
  constexpr std::string_view kWord = "password";
  return std::search(text.begin(), text.end(), kWord.begin(), kWord.end(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         }) != text.end();
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%41b" gives "Ab"; a '%' that starts no escape stays as it is.
std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

struct Span {
  std::size_t begin, end;  // [begin, end) of the address
};

// The bytes of a URI that could be a password:
// - the user info's password, from the first ':' after "://" up to the LAST '@': a password with an unencoded
//   '@', '/' or '?' is still the user's password, whatever libpq makes of it;
// - with `perParameter`, the value of each query parameter whose key (percent-decoded) mentions "password", up
//   to the next '&'; without (nothing will confirm where such a value ends), everything after the first '?'
//   once the query mentions "password" anywhere.
// "postgresql://u:p@h/db?password=x&sslmode=disable" gives the spans of "p" and "x".
std::vector<Span> UriSecrets(std::string_view address, bool perParameter) {
  std::vector<Span> spans;
  const std::size_t start = address.find("://") + 3;
  const std::size_t at = address.rfind('@');
  const std::size_t colon = address.find(':', start);
  if (at != npos && at >= start && colon < at) spans.push_back({colon + 1, at});
  const std::size_t query = address.find('?', start);
  if (query == npos) return spans;
  if (!perParameter) {
    if (MentionsPassword(PercentDecoded(address.substr(query)))) spans.push_back({query + 1, address.size()});
    return spans;
  }
  for (std::size_t key = query + 1; key <= address.size();) {
    const std::size_t next = std::min(address.find('&', key), address.size());
    const std::size_t eq = address.find('=', key);
    if (eq < next && MentionsPassword(PercentDecoded(address.substr(key, eq - key)))) spans.push_back({eq + 1, next});
    key = next + 1;
  }
  return spans;
}

// The address with each non-empty span replaced by "***" (overlapping spans as one).
std::string Masked(std::string_view address, std::vector<Span> spans) {
  spans.erase(std::remove_if(spans.begin(), spans.end(), [](const Span& s) { return s.begin >= s.end; }),
              spans.end());
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  std::string out;
  std::size_t done = 0;
  for (const Span& s : spans) {
    if (s.end <= done) continue;
    if (s.begin >= done) {
      out.append(address.substr(done, s.begin - done));
      out += kMask;
    }
    done = s.end;
  }
  out.append(address.substr(done));
  return out;
}

// How an address is shown, and whether libpq reads it as it is written: only then do its messages about the
// address quote nothing of a password.
struct Shown {
  std::string text;
  bool readsAsWritten;
};

// "host" of " host = db port=1": the key/value form's first key, the blanks around it dropped.
std::string_view FirstKey(std::string_view address) {
  const std::size_t eq = address.find('=');
  if (eq == npos) return {};
  std::string_view key = address.substr(0, eq);
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!key.empty() && blank(key.front())) key.remove_prefix(1);
  while (!key.empty() && blank(key.back())) key.remove_suffix(1);
  return key;
}

// A URI whose values nothing confirms the ends of: its user info's password, and a query that mentions a
// password, are hidden whole.
Shown MaskedUnconfirmed(const std::string& address) {
  std::string masked = Masked(address, UriSecrets(address, false));
  const bool same = masked == address;
  return {std::move(masked), same};
}

// A text that names no PostgreSQL database (an SQLite file): shown as it is, unless it could hold a password.
// A URI of another kind (POSTGRESQL://) keeps its user info to itself as well.
Shown ShowOther(const std::string& address) {
  if (MentionsPassword(address)) return {std::string(kHidden), false};
  if (address.find("://") == npos) return {address, true};
  return MaskedUnconfirmed(address);
}

#ifdef VORNIX_WITH_POSTGRESQL

struct Option {
  std::string keyword, value;
  bool secret;  // libpq's own mark of a value never to show ("*")
};
using Reading = std::vector<Option>;  // the options the address sets, in libpq's order

struct FreeOptions {
  void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};
using OptionArray = std::unique_ptr<PQconninfoOption, FreeOptions>;

OptionArray Parse(const std::string& text) {
  char* error = nullptr;
  OptionArray options(PQconninfoParse(text.c_str(), &error));
  PQfreemem(error);  // it may quote the address
  return options;
}

// libpq's reading of `text`, or nothing when libpq does not read it.
std::optional<Reading> Read(const std::string& text) {
  const OptionArray options = Parse(text);
  if (!options) return std::nullopt;
  Reading reading;
  for (const PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o) {
    if (o->val == nullptr) continue;
    reading.push_back({o->keyword, o->val, o->dispchar != nullptr && o->dispchar[0] == '*'});
  }
  return reading;
}

bool IsKeyword(std::string_view key) {
  static const std::vector<std::string> keywords = [] {
    std::vector<std::string> all;
    if (const OptionArray options = Parse("")) {
      for (const PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o) all.emplace_back(o->keyword);
    }
    return all;
  }();
  return std::find(keywords.begin(), keywords.end(), key) != keywords.end();
}

// True when `masked` reads as `original` with every secret value "***": the mask hid all of them and nothing else.
bool HidesOnlySecrets(const Reading& original, const Reading& masked) {
  return std::equal(original.begin(), original.end(), masked.begin(), masked.end(),
                    [](const Option& o, const Option& m) {
                      if (o.keyword != m.keyword) return false;
                      if (!o.secret) return o.value == m.value;
                      return m.value == kMask || (o.value.empty() && m.value.empty());
                    });
}

Shown ShowUri(const std::string& address) {
  const Shown hidden{address.substr(0, address.find("://") + 3) + std::string(kHidden), false};
  const std::vector<Span> secrets = UriSecrets(address, true);
  const std::optional<Reading> original = Read(address);
  if (!original) return !secrets.empty() || MentionsPassword(address) ? hidden : Shown{address, true};
  std::string masked = Masked(address, secrets);
  const std::optional<Reading> reread = Read(masked);
  if (!reread || !HidesOnlySecrets(*original, *reread)) return hidden;
  return {std::move(masked), true};
}

// A value as libpq's key/value form takes it: quoted when empty or holding a blank, a quote or a backslash.
std::string Quoted(const std::string& value) {
  const bool plain = !value.empty() && std::none_of(value.begin(), value.end(), [](char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0 || c == '\'' || c == '\\';
  });
  if (plain) return value;
  std::string out = "'";
  for (char c : value) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// The key/value form rebuilt from libpq's reading, secrets as "***": "user=report password=*** host=db".
Shown ShowKeyValue(const std::string& address) {
  const std::optional<Reading> reading = Read(address);
  if (!reading) return ShowOther(address);
  Shown shown{"", true};
  for (const Option& o : *reading) {
    std::string value = o.value;
    // libpq reads a URI inside a value (dbname=postgresql://...) as plain text, but its user info still
    // looks like someone's password.
    if (!o.secret && value.find("://") != npos) {
      std::string masked = Masked(value, UriSecrets(value, false));
      shown.readsAsWritten = shown.readsAsWritten && masked == value;
      value = std::move(masked);
    }
    if (!shown.text.empty()) shown.text += ' ';
    shown.text += o.keyword + "=" + (o.secret ? std::string(kMask) : Quoted(value));
  }
  return shown;
}

#else

// Without libpq the keys that begin a key/value address in practice, so that one is still told apart from a
// file name (and refused as PostgreSQL) rather than opened as SQLite.
bool IsKeyword(std::string_view key) {
  static constexpr std::array<std::string_view, 12> kKeys = {
      "host",    "hostaddr", "port",    "dbname",          "user",             "password",
      "passfile", "service", "sslmode", "connect_timeout", "application_name", "options"};
  return std::find(kKeys.begin(), kKeys.end(), key) != kKeys.end();
}

Shown ShowUri(const std::string& address) { return MaskedUnconfirmed(address); }

Shown ShowKeyValue(const std::string& address) { return ShowOther(address); }

#endif

Shown Show(const std::string& address) {
  if (IsPostgresUri(address)) return ShowUri(address);
  if (IsPostgresAddress(address)) return ShowKeyValue(address);
  return ShowOther(address);
}

}  // namespace

bool IsPostgresAddress(const std::string& address) {
  if (IsPostgresUri(address)) return true;
  const std::string_view key = FirstKey(address);
  return !key.empty() && IsKeyword(key);
}

std::string RedactAddress(const std::string& address) { return Show(address).text; }

std::string RedactConnectionError(const std::string& address, const std::string& message) {
  if (Show(address).readsAsWritten) return message;
  if (IsPostgresUri(address)) {
    return "libpq does not read the address as it is written, so its message (which could quote the password) "
           "is not shown; percent-encode any '@', '/', '%' and '&' in the user name and password";
  }
  return "libpq does not read the address as it is written, so its message (which could quote the password) is "
         "not shown; quote a value that holds blanks ('...', with \\' and \\\\ inside)";
}
