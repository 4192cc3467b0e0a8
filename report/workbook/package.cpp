// The workbook's archive through libzip, read from memory and written as a copy of the original file.
#include "report/workbook/package.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace {

constexpr std::string_view kZipMagic = "PK\x03\x04";
// An OLE compound file: what Excel 97-2003 saves, and what holds a password-protected workbook's package.
constexpr std::string_view kCompoundMagic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr std::string_view kWorkbookExtensions[] = {".xlsx", ".xlsm", ".xls", ".ods"};
constexpr std::string_view kOpenDocumentType = "application/vnd.oasis.opendocument.spreadsheet";
// zlib's Z_DEFAULT_COMPRESSION level.
constexpr zip_uint32_t kDeflateLevel = 6;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Whether the compound file holds a stream named `name` (its directory writes names in UTF-16LE).
bool HoldsStream(std::string_view content, std::string_view name) {
  std::string wide;
  for (char c : name) wide += std::string{c, '\0'};
  return content.find(wide) != std::string_view::npos;
}

// A name that two entries of the archive's central directory share, read from the directory itself: libzip
// refuses such an archive without naming the member. Every offset is checked against the content.
std::optional<std::string> NameTwice(std::string_view content) {
  const auto u16 = [&content](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(content[at])) |
           static_cast<std::size_t>(static_cast<unsigned char>(content[at + 1])) << 8;
  };
  const auto u32 = [&u16](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  const std::size_t end = content.rfind(std::string_view("PK\x05\x06", 4));
  if (end == std::string_view::npos || end + 22 > content.size()) return std::nullopt;
  std::size_t at = u32(end + 16);
  std::vector<std::string_view> names;
  for (std::size_t k = u16(end + 10); k > 0; --k) {
    if (at + 46 > content.size() || content.compare(at, 4, std::string_view("PK\x01\x02", 4)) != 0) break;
    const std::size_t nameLength = u16(at + 28), extra = u16(at + 30), comment = u16(at + 32);
    if (at + 46 + nameLength > content.size()) break;
    names.push_back(content.substr(at + 46, nameLength));
    at += 46 + nameLength + extra + comment;
  }
  std::sort(names.begin(), names.end());
  const auto twice = std::adjacent_find(names.begin(), names.end());
  if (twice == names.end()) return std::nullopt;
  return std::string(*twice);
}

std::string Megabytes(std::size_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

std::string InflatesTooFar(const std::string& member) {
  return member + " inflates to more than " + Megabytes(kMaxMemberBytes) +
         ", more than any report holds: the file is damaged or not a report";
}

std::string TwoOfOneName(const std::string& member) {
  return "the archive holds two members named " + member +
         ": it is damaged, or made so that readers differ on what it holds; save the workbook again";
}

}  // namespace

struct Package::Archive {
  zip_t* zip = nullptr;
};

bool IsWorkbookName(std::string_view path) {
  std::string lower(path);
  for (char& c : lower) c = Lower(c);
  return std::any_of(std::begin(kWorkbookExtensions), std::begin(kWorkbookExtensions) + 2,
                     [&lower](std::string_view e) { return EndsWith(lower, e); });
}

bool LooksLikeWorkbook(std::string_view path, std::string_view content) {
  std::string lower(path);
  for (char& c : lower) c = Lower(c);
  return content.substr(0, kZipMagic.size()) == kZipMagic ||
         content.substr(0, kCompoundMagic.size()) == kCompoundMagic ||
         std::any_of(std::begin(kWorkbookExtensions), std::end(kWorkbookExtensions),
                     [&lower](std::string_view e) { return EndsWith(lower, e); });
}

// "xl/workbook.xml" -> "xl/".
std::string FolderOf(const std::string& member) {
  const std::size_t slash = member.rfind('/');
  return slash == std::string::npos ? "" : member.substr(0, slash + 1);
}

// The member a relationship's target names: relative to the folder of the part that holds the relationship,
// or from the archive's root with a leading "/"; "." and ".." are resolved.
std::string ResolveTarget(const std::string& folder, std::string_view target) {
  std::string joined =
      !target.empty() && target[0] == '/' ? std::string(target.substr(1)) : folder + std::string(target);
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t slash = joined.find('/', start);
    if (slash == std::string::npos) slash = joined.size();
    const std::string segment = joined.substr(start, slash - start);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = slash + 1;
  }
  std::string out;
  for (const std::string& s : segments) out += (out.empty() ? "" : "/") + s;
  return out;
}

// "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels".
std::string RelationshipsMember(const std::string& member) {
  const std::string folder = FolderOf(member);
  return folder + "_rels/" + member.substr(folder.size()) + ".rels";
}

void Package::Close::operator()(Archive* a) const {
  if (a->zip != nullptr) zip_discard(a->zip);
  delete a;
}

Package::Package(std::string_view content, std::string name) : name_(std::move(name)), archive_(new Archive) {
  if (content.substr(0, kCompoundMagic.size()) == kCompoundMagic) {
    if (HoldsStream(content, "EncryptedPackage") || HoldsStream(content, "EncryptionInfo")) {
      Refuse("a password-protected workbook, which this program cannot open: remove the password (save it "
             "without one) and calculate that copy");
    }
    Refuse("an Excel 97-2003 workbook (.xls), which this program does not read: save it as .xlsx");
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(content.data(), content.size(), 0, &error);
  if (source != nullptr) archive_->zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive_->zip == nullptr) {
    if (source != nullptr) zip_source_free(source);
    if (const auto twice = NameTwice(content)) Refuse(TwoOfOneName(*twice));
    const std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    Refuse("the workbook's archive cannot be read (" + reason + "): the file is damaged or not a workbook");
  }
  zip_error_fini(&error);
  CheckMembers();
}

Package::~Package() = default;

void Package::Refuse(const std::string& what) const { throw WorkbookError(name_ + ": " + what); }

// An archive whose members a reader may take differently (two of one name: which one is the sheet?) or that
// is an OpenDocument spreadsheet is refused before anything is read from it.
void Package::CheckMembers() const {
  const zip_int64_t count = zip_get_num_entries(archive_->zip, 0);
  std::vector<std::string> names;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* n = zip_get_name(archive_->zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (n != nullptr) names.emplace_back(n);
  }
  std::sort(names.begin(), names.end());
  if (const auto twice = std::adjacent_find(names.begin(), names.end()); twice != names.end()) {
    Refuse(TwoOfOneName(*twice));
  }
  if (Has("mimetype") && !Has("_rels/.rels")) {
    const std::string type = Read("mimetype");
    if (type.rfind(kOpenDocumentType, 0) == 0) {
      Refuse("an OpenDocument spreadsheet (.ods), which this program does not read: save it as .xlsx");
    }
  }
}

bool Package::Has(const std::string& member) const {
  return zip_name_locate(archive_->zip, member.c_str(), 0) >= 0;
}

std::string Package::Read(const std::string& member) const {
  const zip_int64_t index = zip_name_locate(archive_->zip, member.c_str(), 0);
  if (index < 0) Refuse(member + " is missing from the archive");
  const auto at = static_cast<zip_uint64_t>(index);
  const std::string tooBig = InflatesTooFar(member);
  zip_stat_t stat;
  zip_stat_init(&stat);
  // The size the archive claims is checked first, and what inflates is counted too: a claim may lie.
  if (zip_stat_index(archive_->zip, at, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0 &&
      stat.size > kMaxMemberBytes) {
    Refuse(tooBig);
  }
  zip_file_t* file = zip_fopen_index(archive_->zip, at, 0);
  if (file == nullptr) Refuse(member + " cannot be read: " + zip_strerror(archive_->zip));
  std::string text;
  if ((stat.valid & ZIP_STAT_SIZE) != 0) text.reserve(static_cast<std::size_t>(stat.size));
  char buffer[65536];
  zip_int64_t n = 0;
  while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) {
    if (text.size() + static_cast<std::size_t>(n) > kMaxMemberBytes) {
      zip_fclose(file);
      Refuse(tooBig);
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  const std::string reason = n < 0 ? zip_file_strerror(file) : "";
  zip_fclose(file);
  if (n < 0) Refuse(member + " cannot be read: " + reason);
  return text;
}

Package::Stream::Stream(const Package& package, std::string member) : package_(package), member_(std::move(member)) {
  const zip_int64_t index = zip_name_locate(package_.archive_->zip, member_.c_str(), 0);
  if (index < 0) package_.Refuse(member_ + " is missing from the archive");
  file_ = zip_fopen_index(package_.archive_->zip, static_cast<zip_uint64_t>(index), 0);
  if (file_ == nullptr) package_.Refuse(member_ + " cannot be read: " + zip_strerror(package_.archive_->zip));
}

Package::Stream::~Stream() {
  if (file_ != nullptr) zip_fclose(file_);
}

bool Package::Stream::ReadMore(std::string& out, std::size_t n) {
  const std::size_t had = out.size();
  out.resize(had + n);
  const zip_int64_t got = zip_fread(file_, out.data() + had, n);
  out.resize(had + static_cast<std::size_t>(std::max<zip_int64_t>(got, 0)));
  if (got < 0) package_.Refuse(member_ + " cannot be read: " + zip_file_strerror(file_));
  read_ += static_cast<std::size_t>(got);
  if (read_ > kMaxMemberBytes) package_.Refuse(InflatesTooFar(member_));
  return got > 0;
}

std::unique_ptr<Package::Stream> Package::Open(const std::string& member) const {
  return std::unique_ptr<Stream>(new Stream(*this, member));
}

bool Package::WriteCopy(std::string_view content, const std::string& path,
                        const std::map<std::string, std::string>& replaced, const std::set<std::string>& removed,
                        std::string* error) {
  // The original archive is copied, then its changed members are replaced in it: libzip copies every other
  // member's compressed bytes as they are.
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.flush();
    if (!out) {
      *error = std::strerror(errno);
      return false;
    }
  }
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), 0, &code);
  if (archive == nullptr) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    *error = zip_error_strerror(&e);
    zip_error_fini(&e);
    return false;
  }
  const auto fail = [&archive, error] {
    *error = zip_strerror(archive);
    zip_discard(archive);
    return false;
  };
  for (const auto& [member, text] : replaced) {
    const zip_int64_t index = zip_name_locate(archive, member.c_str(), 0);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (index < 0 || zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0) return fail();
    zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
    if (source == nullptr) return fail();
    if (zip_file_replace(archive, static_cast<zip_uint64_t>(index), source, 0) != 0) {
      zip_source_free(source);
      return fail();
    }
    // A deflated member is deflated again at zlib's default level, as spreadsheets write their parts: libzip's
    // own is the best compression, five times the time for a sheet 1 % smaller. libzip drops a level given with
    // the member's own method, so the level goes with its default method, which is deflate.
    if ((stat.valid & ZIP_STAT_COMP_METHOD) != 0 && stat.comp_method == ZIP_CM_DEFLATE &&
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFAULT, kDeflateLevel) != 0) {
      return fail();
    }
    // The member keeps its time: what changed is the calculation, not the report.
    if ((stat.valid & ZIP_STAT_MTIME) != 0) zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), stat.mtime, 0);
  }
  for (const std::string& member : removed) {
    const zip_int64_t index = zip_name_locate(archive, member.c_str(), 0);
    if (index < 0 || zip_delete(archive, static_cast<zip_uint64_t>(index)) != 0) return fail();
  }
  if (zip_close(archive) != 0) return fail();
  return true;
}
