// A workbook's archive (a zip file, through libzip): the files that are no such archive told apart with the
// advice for each, every member's inflated size bounded whatever its compression claims, and the copy of the
// archive in which some members are replaced or removed while every other keeps its compressed bytes.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

// A workbook the program cannot read: its message names the member and the fault.
struct WorkbookError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A member inflates to at most this many bytes: a sheet of a million cells takes about a tenth of it.
inline constexpr std::size_t kMaxMemberBytes = std::size_t{256} << 20;

// A workbook by its content (a zip archive, or the compound file of an .xls or of a password-protected
// workbook) or by its name (.xlsx, .xlsm, .xls, .ods, any case).
[[nodiscard]] bool LooksLikeWorkbook(std::string_view path, std::string_view content);
// Whether `path` names a workbook file: IsWorkbookName("out.XLSX") is true, IsWorkbookName("out.csv") false.
[[nodiscard]] bool IsWorkbookName(std::string_view path);

// "xl/workbook.xml" -> "xl/".
[[nodiscard]] std::string FolderOf(const std::string& member);
// The member a relationship's target names: relative to `folder`, or from the archive's root with a leading
// "/"; "." and ".." resolved. ResolveTarget("xl/", "worksheets/sheet1.xml") == "xl/worksheets/sheet1.xml".
[[nodiscard]] std::string ResolveTarget(const std::string& folder, std::string_view target);
// "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels".
[[nodiscard]] std::string RelationshipsMember(const std::string& member);

class Package {
 public:
  // Opens the archive `content` (which must outlive the package), `name` in messages. Throws WorkbookError
  // for a file that is no workbook this program reads, saying what it is and what to do: an .xls, an
  // OpenDocument spreadsheet, a password-protected workbook, a damaged archive, one with two members of a name.
  Package(std::string_view content, std::string name);
  ~Package();
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;

  [[nodiscard]] bool Has(const std::string& member) const;
  // The member's bytes; throws WorkbookError when it cannot be read or inflates past kMaxMemberBytes.
  [[nodiscard]] std::string Read(const std::string& member) const;
  [[nodiscard]] const std::string& name() const { return name_; }

  // A member read a piece at a time, bounded as Read is: its whole text is not held.
  class Stream {
   public:
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    // Appends up to `n` more of the member's bytes to `out`; false at its end. Throws WorkbookError when it
    // cannot be read or inflates past kMaxMemberBytes.
    bool ReadMore(std::string& out, std::size_t n);

   private:
    friend class Package;
    Stream(const Package& package, std::string member);
    const Package& package_;
    std::string member_;
    struct zip_file* file_ = nullptr;
    std::size_t read_ = 0;
  };
  // The member opened to be read a piece at a time; throws WorkbookError when it cannot be.
  [[nodiscard]] std::unique_ptr<Stream> Open(const std::string& member) const;

  // Writes to `path` the archive `content` with the members of `replaced` holding their new bytes (each keeps
  // its time) and those of `removed` gone. False with *error when it cannot be written.
  static bool WriteCopy(std::string_view content, const std::string& path,
                        const std::map<std::string, std::string>& replaced, const std::set<std::string>& removed,
                        std::string* error);

 private:
  [[noreturn]] void Refuse(const std::string& what) const;
  void CheckMembers() const;

  std::string name_;
  struct Archive;
  struct Close {
    void operator()(Archive* a) const;
  };
  std::unique_ptr<Archive, Close> archive_;
};
