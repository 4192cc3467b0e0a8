// Workbook reports: the archive through libzip, its XML parts through pugixml. The parsed XML only says where
// our cells stand; the filled copy is the original text with those cells' bytes replaced, so that nothing else
// of a sheet is reformatted.
#include "report/xlsx.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <set>
#include <tuple>
#include <utility>

#include "report/encoding.h"
#include "report/family.h"

namespace {

constexpr bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr std::string_view kZipMagic = "PK\x03\x04";
constexpr std::string_view kWorkbookExtensions[] = {".xlsx", ".xlsm"};
// What a spreadsheet writes before a function it does not know; the formula is read without it.
constexpr std::string_view kUnknownFunctionPrefixes[] = {"_xludf."};
// Relationship types by their last segment: the transitional and the strict namespace end alike.
constexpr std::string_view kOfficeDocument = "/officeDocument";
constexpr std::string_view kWorksheet = "/worksheet";
constexpr std::string_view kSharedStrings = "/sharedStrings";
constexpr std::string_view kCalcChain = "/calcChain";
// The largest sheet a spreadsheet addresses, for telling references from codes.
constexpr std::size_t kMaxRows = 1048576, kMaxColumns = 16384;

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view head) {
  if (text.size() < head.size()) return false;
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (Lower(text[i]) != Lower(head[i])) return false;
  }
  return true;
}

bool IsAsciiLetterOrDigit(char c) { return IsAsciiLetter(c) || IsAsciiDigit(c); }
bool IsHigh(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// "x:c" -> "c": the parts are matched by local name, whatever prefix their namespace has.
std::string_view LocalName(const char* name) {
  const std::string_view n(name);
  const std::size_t colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// "x:c" -> "x:", "c" -> "".
std::string PrefixOf(const char* name) {
  const std::string_view n(name);
  const std::size_t colon = n.find(':');
  return colon == std::string_view::npos ? "" : std::string(n.substr(0, colon + 1));
}

std::vector<pugi::xml_node> Children(pugi::xml_node parent, std::string_view local) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node n : parent.children()) {
    if (n.type() == pugi::node_element && LocalName(n.name()) == local) out.push_back(n);
  }
  return out;
}

pugi::xml_node Child(pugi::xml_node parent, std::string_view local) {
  for (pugi::xml_node n : parent.children()) {
    if (n.type() == pugi::node_element && LocalName(n.name()) == local) return n;
  }
  return {};
}

// The r:id of a sheet: an attribute "id" in a namespace (any prefix), not a plain "id".
std::string RelationshipId(pugi::xml_node node) {
  for (pugi::xml_attribute a : node.attributes()) {
    const std::string_view name(a.name());
    if (name.find(':') != std::string_view::npos && LocalName(a.name()) == "id") return a.value();
  }
  return "";
}

std::string EscapeText(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (b < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      out += "\xEF\xBF\xBD";  // XML cannot hold it: shown as U+FFFD, as GbkToUtf8 shows a stray byte
    } else {
      out += c;
    }
  }
  return out;
}

std::string EscapeAttribute(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '"') {
      out += "&quot;";
    } else if (c == '\t' || c == '\n' || c == '\r') {
      out += "&#" + std::to_string(static_cast<int>(c)) + ";";
    } else {
      out += EscapeText(std::string_view(&c, 1));
    }
  }
  return out;
}

// The end of the element whose "<" stands at `begin` in well-formed XML (pugixml has parsed it): just after its
// "/>" or its end tag. Elements of the same name inside it are counted; comments, CDATA and processing
// instructions are stepped over, and a ">" inside a quoted attribute value does not end a tag.
std::size_t ElementEnd(std::string_view xml, std::size_t begin, std::string_view qname) {
  // From a "<" that opens a tag, the position after its ">", and whether it closed itself.
  const auto tagEnd = [&xml](std::size_t at, bool* selfClosing) {
    char quote = 0;
    for (std::size_t i = at + 1; i < xml.size(); ++i) {
      const char c = xml[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        *selfClosing = xml[i - 1] == '/';
        return i + 1;
      }
    }
    return xml.size();
  };
  const auto namedHere = [&xml, &qname](std::size_t at) {
    if (xml.compare(at, qname.size(), qname) != 0) return false;
    const std::size_t after = at + qname.size();
    return after < xml.size() && (xml[after] == '>' || xml[after] == '/' || IsAsciiSpace(xml[after]));
  };
  bool selfClosing = false;
  std::size_t i = tagEnd(begin, &selfClosing);
  if (selfClosing) return i;
  std::size_t depth = 1;
  while (i < xml.size()) {
    const std::size_t lt = xml.find('<', i);
    if (lt == std::string_view::npos) break;
    if (xml.compare(lt, 4, "<!--") == 0) {
      i = xml.find("-->", lt);
      i = i == std::string_view::npos ? xml.size() : i + 3;
    } else if (xml.compare(lt, 9, "<![CDATA[") == 0) {
      i = xml.find("]]>", lt);
      i = i == std::string_view::npos ? xml.size() : i + 3;
    } else if (xml.compare(lt, 2, "<?") == 0) {
      i = xml.find("?>", lt);
      i = i == std::string_view::npos ? xml.size() : i + 2;
    } else if (xml.compare(lt, 2, "</") == 0) {
      const bool ours = namedHere(lt + 2);
      i = tagEnd(lt, &selfClosing);
      if (ours && --depth == 0) return i;
    } else {
      const bool ours = namedHere(lt + 1);
      i = tagEnd(lt, &selfClosing);
      if (ours && !selfClosing) ++depth;
    }
  }
  return xml.size();
}

// The bytes of an element in the text it was parsed from: pugixml's offset_debug() is where its name begins
// (verified for parse_default: the buffer is parsed in place and not moved), so its "<" stands just before.
std::pair<std::size_t, std::size_t> ElementBytes(std::string_view xml, pugi::xml_node node) {
  const auto name = static_cast<std::size_t>(node.offset_debug());
  return {name - 1, ElementEnd(xml, name - 1, node.name())};
}

// "B7" -> row 6, column 1 (0-based); false when `ref` is no plain cell name.
bool ParseCellName(std::string_view ref, std::size_t* row, std::size_t* column) {
  std::size_t i = 0, col = 0, r = 0;
  for (; i < ref.size() && IsAsciiLetter(ref[i]) && i < 3; ++i) col = col * 26 + (Upper(ref[i]) - 'A' + 1);
  if (i == 0 || i == ref.size()) return false;
  for (std::size_t j = i; j < ref.size(); ++j) {
    if (!IsAsciiDigit(ref[j]) || r > kMaxRows) return false;
    r = r * 10 + static_cast<std::size_t>(ref[j] - '0');
  }
  if (r == 0 || r > kMaxRows || col > kMaxColumns) return false;
  *row = r - 1;
  *column = col - 1;
  return true;
}

// The prefixes of kUnknownFunctionPrefixes dropped wherever they begin a name outside quotes:
// "_xludf.WLJE(1001,DQYE)" -> "WLJE(1001,DQYE)". UTF-8: an ASCII byte is always a character of its own.
std::string WithoutUnknownFunctionPrefixes(std::string_view formula) {
  std::string out;
  char quote = 0;
  for (std::size_t i = 0; i < formula.size();) {
    const char c = formula[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (i == 0 || !(IsAsciiLetterOrDigit(formula[i - 1]) || formula[i - 1] == '_' || formula[i - 1] == '.' ||
                           IsHigh(formula[i - 1]))) {
      const auto* prefix = std::find_if(std::begin(kUnknownFunctionPrefixes), std::end(kUnknownFunctionPrefixes),
                                        [&](std::string_view p) { return StartsWithNoCase(formula.substr(i), p); });
      if (prefix != std::end(kUnknownFunctionPrefixes)) {
        i += prefix->size();
        continue;
      }
    }
    out += c;
    ++i;
  }
  return out;
}

// One part of an A1 reference: "$B$7", "B7", "$7", "B" (the parts a row or column range is made of).
struct ReferencePart {
  bool columnFixed = false, rowFixed = false;
  std::size_t column = 0, row = 0;  // 1-based; 0: the part has none
};

std::optional<ReferencePart> ParseReferencePart(std::string_view text) {
  ReferencePart p;
  std::size_t i = 0;
  const bool firstFixed = !text.empty() && text[0] == '$';
  if (firstFixed) ++i;
  std::size_t letters = 0;
  for (; i < text.size() && IsAsciiLetter(text[i]) && letters <= 3; ++i, ++letters) {
    p.column = p.column * 26 + static_cast<std::size_t>(Upper(text[i]) - 'A' + 1);
  }
  if (letters > 3 || p.column > kMaxColumns) return std::nullopt;
  // "$B7" fixes the column, "$7" the row.
  (letters > 0 ? p.columnFixed : p.rowFixed) = firstFixed;
  if (letters > 0 && i < text.size() && text[i] == '$') {
    p.rowFixed = true;
    ++i;
  }
  std::size_t digits = 0;
  for (; i < text.size() && IsAsciiDigit(text[i]) && p.row <= kMaxRows; ++i, ++digits) {
    p.row = p.row * 10 + static_cast<std::size_t>(text[i] - '0');
  }
  if (i != text.size() || (letters == 0 && digits == 0) || p.row > kMaxRows || (digits > 0 && p.row == 0)) {
    return std::nullopt;
  }
  return p;
}

std::string ColumnLetters(std::size_t column) {
  std::string letters;
  for (std::size_t n = column; n > 0; n = (n - 1) / 26) letters.insert(letters.begin(), char('A' + (n - 1) % 26));
  return letters;
}

// A name-like run of a formula moved as a spreadsheet moves it for a cell `rows` and `columns` away, when the
// spreadsheet reads it as a relative reference (B7, B7:C9, rows 1:3, columns B:C); anything else as it is.
// False when the reference would leave the sheet.
bool MoveRun(std::string_view run, long rows, long columns, std::string* out) {
  const std::size_t colon = run.find(':');
  std::vector<ReferencePart> parts;
  std::vector<std::string_view> pieces = {run.substr(0, colon)};
  if (colon != std::string_view::npos) pieces.push_back(run.substr(colon + 1));
  for (std::string_view piece : pieces) {
    if (auto p = ParseReferencePart(piece)) parts.push_back(*p);
  }
  // A lone number or word is a code or a name; a cell alone, or two parts of one kind, is a reference.
  const auto kind = [](const ReferencePart& p) { return (p.column > 0 ? 1 : 0) + (p.row > 0 ? 2 : 0); };
  const bool reference = parts.size() == pieces.size() && ((parts.size() == 1 && kind(parts[0]) == 3) ||
                                                           (parts.size() == 2 && kind(parts[0]) == kind(parts[1])));
  if (!reference || (rows == 0 && columns == 0)) {
    *out += run;
    return true;
  }
  for (std::size_t k = 0; k < parts.size(); ++k) {
    ReferencePart& p = parts[k];
    if (p.column > 0 && !p.columnFixed) {
      const long moved = static_cast<long>(p.column) + columns;
      if (moved < 1 || moved > static_cast<long>(kMaxColumns)) return false;
      p.column = static_cast<std::size_t>(moved);
    }
    if (p.row > 0 && !p.rowFixed) {
      const long moved = static_cast<long>(p.row) + rows;
      if (moved < 1 || moved > static_cast<long>(kMaxRows)) return false;
      p.row = static_cast<std::size_t>(moved);
    }
    if (k > 0) *out += ':';
    if (p.column > 0) *out += (p.columnFixed ? "$" : "") + ColumnLetters(p.column);
    if (p.row > 0) *out += (p.rowFixed ? "$" : "") + std::to_string(p.row);
  }
  return true;
}

// A shared formula's text for a follower `rows` and `columns` away from its master: the master's text with its
// relative references moved, as the spreadsheet shows the follower. Our formulas refer to no cells, but a
// spreadsheet reads some of their parameters as references (the code range 1:3 as rows 1 to 3) and moves
// those as it fills a formula down or across; everything else (codes, items, names, constants) stays, so a
// follower of a master without such parameters gets the master's text as it is. Nullopt when a reference
// would leave the sheet (the spreadsheet shows #REF! there).
std::optional<std::string> MovedFormula(std::string_view master, long rows, long columns) {
  std::string out;
  const auto isRunByte = [](char c) {
    return IsAsciiLetterOrDigit(c) || c == '_' || c == '$' || c == '.' || c == ':' || IsHigh(c);
  };
  for (std::size_t i = 0; i < master.size();) {
    const char c = master[i];
    if (c == '\'' || c == '"') {
      std::size_t close = master.find(c, i + 1);
      close = close == std::string_view::npos ? master.size() : close + 1;
      out += master.substr(i, close - i);
      i = close;
      continue;
    }
    if (!isRunByte(c)) {
      out += c;
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < master.size() && isRunByte(master[end])) ++end;
    const std::string_view run = master.substr(i, end - i);
    // A function's name, or a sheet's before "!", is no reference.
    if (end < master.size() && (master[end] == '(' || master[end] == '!')) {
      out += run;
    } else if (!MoveRun(run, rows, columns, &out)) {
      return std::nullopt;
    }
    i = end;
  }
  return out;
}

// UTF-8 to the run's encoding, for names in messages: a character GBK cannot hold is left in UTF-8 there.
std::string Shown(const std::string& utf8, const Edge& edge) {
  if (!edge.gbk()) return utf8;
  return Utf8ToGbk(utf8).value_or(utf8);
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

// An XML member: its text as the archive holds it and the document parsed from it.
struct XmlPart {
  std::string member;
  std::string text;
  pugi::xml_document doc;
};

struct Relationship {
  std::string id, type, member;
  pugi::xml_node node;
};

// One of our cells: where its element stands in its sheet's text and what it holds.
struct OurCell {
  std::size_t sheet = 0;
  std::size_t begin = 0, end = 0;
  std::size_t row = 0, column = 0;
  std::string formula;   // UTF-8, as the cell's own text, without an unknown function's prefix
  bool typed = false;    // a text "=...": the formula as its author typed it, as a CSV report's cell
  std::string startTag;  // "<c r=\"B7\" s=\"3\"": the element's name and attributes but t, cm and vm
  std::string prefix;    // of the element's namespace: "x:" or ""
};

struct Sheet {
  std::string name;  // UTF-8
  std::string sheetId;
  XmlPart xml;
};

// A "#" cell at the top of column A of the header sheet: its reference and UTF-8 text.
struct HeaderCell {
  std::string where;
  std::size_t row;
  std::string text;
};

}  // namespace

bool IsWorkbookName(std::string_view path) {
  std::string lower(path);
  for (char& c : lower) c = Lower(c);
  return std::any_of(std::begin(kWorkbookExtensions), std::end(kWorkbookExtensions),
                     [&lower](std::string_view e) { return EndsWith(lower, e); });
}

bool LooksLikeWorkbook(std::string_view path, std::string_view content) {
  return content.substr(0, kZipMagic.size()) == kZipMagic || IsWorkbookName(path);
}

std::string SheetReference(std::string_view name) {
  // A plain word: letters (any script), digits and "_" or ".", not beginning with a digit or ".", and not a
  // cell's name (which the spreadsheet would read instead).
  bool plain = !name.empty() && !IsAsciiDigit(name[0]) && name[0] != '.';
  for (char c : name) plain = plain && (IsAsciiLetterOrDigit(c) || c == '_' || c == '.' || IsHigh(c));
  std::size_t row = 0, column = 0;
  if (plain && ParseCellName(name, &row, &column)) plain = false;
  if (plain) return std::string(name);
  std::string quoted = "'";
  for (char c : name) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

struct Workbook::Parts {
  std::string name;     // the report, in messages
  std::string content;  // the archive as read
  zip_t* archive = nullptr;
  std::deque<Sheet> sheets;  // not moved as it grows: their parsed documents stay where they are
  // Each sheet's name as a reference names it in the run's encoding, for the cells FormulaCells gives.
  mutable std::deque<std::string> shownNames;
  std::vector<OurCell> cells;
  std::vector<HeaderCell> header;
  XmlPart workbookRelationships;
  // Present when the workbook keeps a calculation chain.
  std::optional<XmlPart> calcChain, contentTypes;
  pugi::xml_node calcChainRelationship;

  ~Parts() {
    if (archive != nullptr) zip_discard(archive);
  }

  [[noreturn]] void Damaged(const std::string& what) const { throw WorkbookError(name + ": " + what); }

  void Open() {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(content.data(), content.size(), 0, &error);
    if (source != nullptr) archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (archive == nullptr) {
      if (source != nullptr) zip_source_free(source);
      const std::string reason = zip_error_strerror(&error);
      zip_error_fini(&error);
      Damaged("the workbook's archive cannot be read (" + reason + "): the file is damaged or not a workbook");
    }
    zip_error_fini(&error);
  }

  [[nodiscard]] std::optional<zip_uint64_t> Find(const std::string& member) const {
    const zip_int64_t index = zip_name_locate(archive, member.c_str(), 0);
    if (index < 0) return std::nullopt;
    return static_cast<zip_uint64_t>(index);
  }

  [[nodiscard]] std::string Read(const std::string& member, zip_uint64_t index) const {
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (file == nullptr) Damaged(member + " cannot be read: " + zip_strerror(archive));
    std::string text;
    char buffer[65536];
    zip_int64_t n = 0;
    while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    const std::string reason = n < 0 ? zip_file_strerror(file) : "";
    zip_fclose(file);
    if (n < 0) Damaged(member + " cannot be read: " + reason);
    return text;
  }

  // The member parsed; a member that is not there is `missing` in the message.
  void Load(XmlPart& part, const std::string& member, const std::string& missing) const {
    const auto index = Find(member);
    if (!index) Damaged(missing);
    part.member = member;
    part.text = Read(member, *index);
    // UTF-8 as it is, so that the parsed offsets are offsets into the member's own bytes.
    const pugi::xml_parse_result parsed =
        part.doc.load_buffer(part.text.data(), part.text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
      Damaged(member + " is not well-formed XML: " + parsed.description() + " at offset " +
              std::to_string(parsed.offset));
    }
  }

  [[nodiscard]] std::vector<Relationship> RelationshipsOf(const XmlPart& part, const std::string& source) const {
    std::vector<Relationship> out;
    const std::string folder = FolderOf(source);
    for (pugi::xml_node r : Children(part.doc.document_element(), "Relationship")) {
      if (std::string_view(r.attribute("TargetMode").value()) == "External") continue;
      out.push_back({r.attribute("Id").value(), r.attribute("Type").value(),
                     ResolveTarget(folder, r.attribute("Target").value()), r});
    }
    return out;
  }

  void ReadAll() {
    Open();
    XmlPart package;
    Load(package, "_rels/.rels", "not a workbook: the archive has no _rels/.rels");
    std::string workbookMember;
    for (const Relationship& r : RelationshipsOf(package, "")) {
      if (EndsWith(r.type, kOfficeDocument)) workbookMember = r.member;
    }
    if (workbookMember.empty()) Damaged("not a workbook: _rels/.rels names no workbook part");
    XmlPart workbook;
    Load(workbook, workbookMember, "the workbook part " + workbookMember + " is missing from the archive");
    const std::string relationshipsMember = RelationshipsMember(workbookMember);
    Load(workbookRelationships, relationshipsMember, relationshipsMember + " is missing from the archive");
    const std::vector<Relationship> related = RelationshipsOf(workbookRelationships, workbookMember);
    const auto typed = [&related](std::string_view type) {
      return std::find_if(related.begin(), related.end(),
                          [type](const Relationship& r) { return EndsWith(r.type, type); });
    };
    for (pugi::xml_node s : Children(Child(workbook.doc.document_element(), "sheets"), "sheet")) {
      const std::string sheetName = s.attribute("name").value(), id = RelationshipId(s);
      const auto r = std::find_if(related.begin(), related.end(), [&id](const Relationship& x) { return x.id == id; });
      if (r == related.end()) {
        Damaged("the workbook names the sheet '" + sheetName + "' with the relationship '" + id + "', which " +
                relationshipsMember + " lacks");
      }
      if (!EndsWith(r->type, kWorksheet)) continue;  // a chart sheet holds no cells
      Sheet& sheet = sheets.emplace_back();
      sheet.name = sheetName;
      sheet.sheetId = s.attribute("sheetId").value();
      Load(sheet.xml, r->member,
           "the workbook names the sheet '" + sheetName + "' (" + r->member + "), which the archive lacks");
    }
    std::optional<XmlPart> strings;
    if (const auto r = typed(kSharedStrings); r != related.end() && Find(r->member)) {
      Load(strings.emplace(), r->member, "");
    }
    const std::vector<pugi::xml_node> items =
        strings ? Children(strings->doc.document_element(), "si") : std::vector<pugi::xml_node>();
    for (std::size_t i = 0; i < sheets.size(); ++i) ReadCells(i, items);
    if (const auto r = typed(kCalcChain); r != related.end() && Find(r->member)) {
      Load(calcChain.emplace(), r->member, "");
      Load(contentTypes.emplace(), "[Content_Types].xml", "[Content_Types].xml is missing from the archive");
      calcChainRelationship = r->node;
    }
  }

  // The text of a string cell (shared, one of `strings`, or inline; rich text runs joined), or nullopt for any
  // other cell.
  static std::optional<std::string> StringOf(pugi::xml_node c, const std::vector<pugi::xml_node>& all) {
    const std::string_view type = c.attribute("t").value();
    pugi::xml_node item;
    if (type == "inlineStr") {
      item = Child(c, "is");
    } else if (type == "s") {
      const std::string index = Child(c, "v").child_value();
      char* end = nullptr;
      const unsigned long k = std::strtoul(index.c_str(), &end, 10);
      if (index.empty() || *end != '\0' || k >= all.size()) return std::nullopt;
      item = all[k];
    } else {
      return std::nullopt;
    }
    std::string text = Child(item, "t").child_value();
    for (pugi::xml_node run : Children(item, "r")) text += Child(run, "t").child_value();
    return text;
  }

  void ReadCells(std::size_t index, const std::vector<pugi::xml_node>& strings) {
    Sheet& sheet = sheets[index];
    struct Found {
      pugi::xml_node c;
      std::size_t row, column;
      std::string text;         // the formula's own text ("" for a shared follower)
      std::string sharedIndex;  // a follower's si
      bool typed = false;       // a text cell "=..."
    };
    std::vector<Found> found;
    std::map<std::string, const Found*> masters;  // by si, filled once `found` stops growing
    // A header sheet is the first whose A1 holds a "#KEY=VALUE" text.
    const bool headerOpen = header.empty();
    bool headerRows = headerOpen;
    std::vector<HeaderCell> headerHere;
    std::optional<std::size_t> previous;  // a row without "r" follows the one before it
    for (pugi::xml_node r : Children(Child(sheet.xml.doc.document_element(), "sheetData"), "row")) {
      const std::string rowNumber = r.attribute("r").value();
      char* end = nullptr;
      const unsigned long given = std::strtoul(rowNumber.c_str(), &end, 10);
      const std::size_t row = !rowNumber.empty() && *end == '\0' && given >= 1 ? given - 1
                              : previous                                       ? *previous + 1
                                                                               : 0;
      previous = row;
      std::size_t column = 0;
      bool first = true;
      for (pugi::xml_node c : Children(r, "c")) {
        std::size_t cellRow = row, cellColumn = first ? 0 : column + 1;
        if (!ParseCellName(c.attribute("r").value(), &cellRow, &cellColumn)) cellRow = row;
        column = cellColumn;
        first = false;
        pugi::xml_node f = Child(c, "f");
        if (headerRows && cellColumn == 0) {
          const auto text = f ? std::nullopt : StringOf(c, strings);
          if (cellRow == headerHere.size() && text && !text->empty() && (*text)[0] == '#') {
            headerHere.push_back({SheetReference(sheet.name) + "!" + CellName(cellRow, 0), cellRow + 1, *text});
          } else {
            headerRows = false;
          }
        }
        if (!f) {
          // A spreadsheet keeps as text what its author typed after an apostrophe ("'=WLJE(0,0,0101,...)"): a
          // unit code's leading zeros, lost when the spreadsheet reads the formula as one of its own.
          const auto text = StringOf(c, strings);
          if (text && text->size() > 1 && (*text)[0] == '=') {
            found.push_back({c, cellRow, cellColumn, text->substr(1), "", true});
          }
          continue;
        }
        const std::string_view type = f.attribute("t").value();
        if (type == "dataTable") continue;
        Found x{c, cellRow, cellColumn, f.child_value(), "", false};
        if (type == "shared" && x.text.empty()) x.sharedIndex = f.attribute("si").value();
        found.push_back(std::move(x));
      }
      if (headerRows && headerHere.size() != row + 1) headerRows = false;
    }
    if (headerOpen && !headerHere.empty()) {
      const std::string& a1 = headerHere.front().text;
      const std::size_t eq = a1.find('=');
      if (eq != std::string::npos && eq > 1) header = std::move(headerHere);
    }
    for (const Found& x : found) {
      pugi::xml_node f = Child(x.c, "f");
      if (f && std::string_view(f.attribute("t").value()) == "shared" && !x.text.empty()) {
        masters.emplace(f.attribute("si").value(), &x);
      }
    }
    for (const Found& x : found) {
      std::string text = x.text;
      if (!x.sharedIndex.empty()) {
        const auto master = masters.find(x.sharedIndex);
        if (master == masters.end()) continue;  // no master: not a formula this program can read
        const Found& m = *master->second;
        auto moved = MovedFormula(m.text, static_cast<long>(x.row) - static_cast<long>(m.row),
                                  static_cast<long>(x.column) - static_cast<long>(m.column));
        // Off the sheet the spreadsheet shows #REF!; the cell is no call of ours then.
        if (!moved) continue;
        text = std::move(*moved);
      }
      if (!x.typed) text = WithoutUnknownFunctionPrefixes(text);
      if (!FamilyOfFormula(text)) continue;
      OurCell cell;
      cell.typed = x.typed;
      cell.sheet = index;
      std::tie(cell.begin, cell.end) = ElementBytes(sheet.xml.text, x.c);
      cell.row = x.row;
      cell.column = x.column;
      cell.formula = std::move(text);
      cell.prefix = PrefixOf(x.c.name());
      cell.startTag = "<" + std::string(x.c.name());
      for (pugi::xml_attribute a : x.c.attributes()) {
        const std::string_view attribute(a.name());
        if (attribute == "t" || attribute == "cm" || attribute == "vm") continue;
        cell.startTag += " " + std::string(attribute) + "=\"" + EscapeAttribute(a.value()) + "\"";
      }
      cells.push_back(std::move(cell));
    }
  }

  // The cell's element as it is once calculated: its value, or the error as an inline string.
  [[nodiscard]] static std::string FilledElement(const OurCell& cell, const FormulaCell& calculated) {
    const std::string& p = cell.prefix;
    const std::string close = "</" + cell.startTag.substr(1, cell.startTag.find(' ') - 1) + ">";
    if (calculated.ok) return cell.startTag + "><" + p + "v>" + FormatValue(calculated.value) + "</" + p + "v>" + close;
    const std::string text = "#ERROR: " + GbkToUtf8(calculated.error);
    const bool keepBlanks = !text.empty() && (IsAsciiSpace(text.back()) || IsAsciiSpace(text.front()));
    return cell.startTag + " t=\"inlineStr\"><" + p + "is><" + p + "t" + (keepBlanks ? " xml:space=\"preserve\"" : "") +
           ">" + EscapeText(text) + "</" + p + "t></" + p + "is>" + close;
  }

  // The calculation chain without the entries of our cells, which hold no formula any more (a spreadsheet
  // repairs a workbook whose chain names a cell without one); nullopt when no entry is left. An entry without
  // "i" belongs to the sheet of the entry before it, so an entry that follows a dropped one gets its own.
  [[nodiscard]] std::optional<std::string> FilledCalcChain() const {
    std::set<std::pair<std::string, std::string>> dropped;  // sheetId, cell name
    for (const OurCell& c : cells) dropped.insert({sheets[c.sheet].sheetId, CellName(c.row, c.column)});
    const std::string& text = calcChain->text;
    std::string out;
    std::size_t copied = 0, kept = 0;
    std::string sheet, keptSheet;  // the sheet of the entry before, and of the kept entry before
    for (pugi::xml_node c : Children(calcChain->doc.document_element(), "c")) {
      const pugi::xml_attribute i = c.attribute("i");
      if (i) sheet = i.value();
      const auto [begin, end] = ElementBytes(text, c);
      if (dropped.count({sheet.empty() ? "1" : sheet, c.attribute("r").value()}) > 0) {
        out += text.substr(copied, begin - copied);
        copied = end;
        continue;
      }
      if (!i && !sheet.empty() && sheet != keptSheet) {
        const std::size_t afterName = begin + 1 + std::strlen(c.name());
        out += text.substr(copied, afterName - copied) + " i=\"" + EscapeAttribute(sheet) + "\"";
        copied = afterName;
      }
      keptSheet = sheet;
      ++kept;
    }
    if (kept == 0) return std::nullopt;
    return out + text.substr(copied);
  }

  // `part`'s text without the element `node`.
  [[nodiscard]] static std::string Without(const XmlPart& part, pugi::xml_node node) {
    const auto [begin, end] = ElementBytes(part.text, node);
    return part.text.substr(0, begin) + part.text.substr(end);
  }
};

Workbook::Workbook(std::string content, std::string name) : parts_(std::make_unique<Parts>()) {
  parts_->name = std::move(name);
  parts_->content = std::move(content);
  parts_->ReadAll();
}

Workbook::~Workbook() = default;

Report Workbook::Header(const Edge& edge) const {
  Report report;
  for (const HeaderCell& h : parts_->header) {
    const std::string where = Shown(h.where, edge);
    const std::string content = h.text.substr(1);
    const std::size_t eq = content.find('=');
    if (eq == std::string::npos || eq == 0)
      throw WorkbookError(parts_->name + " " + where + ": a header cell is #KEY=VALUE");
    const auto inRun = [&](const std::string& text) {
      return edge.gbk() ? GbkOfUtf8(text, parts_->name + " " + where) : text;
    };
    report.header.push_back({h.row, inRun(content.substr(0, eq)), inRun(content.substr(eq + 1)), where});
  }
  return report;
}

std::vector<FormulaCell> Workbook::FormulaCells(const Edge& edge) const {
  std::vector<FormulaCell> out;
  out.reserve(parts_->cells.size());
  parts_->shownNames.clear();
  for (const Sheet& sheet : parts_->sheets) parts_->shownNames.push_back(Shown(SheetReference(sheet.name), edge));
  for (const OurCell& c : parts_->cells) {
    FormulaCell cell;
    cell.sheet = &parts_->shownNames[c.sheet];
    cell.row = static_cast<std::uint32_t>(c.row);
    cell.column = static_cast<std::uint32_t>(c.column);
    // Upper-cased in GBK, where the upper-caser walks characters: a GBK trail byte may be an ASCII letter.
    cell.formula = GbkOfUtf8(c.formula, "cell " + CellName(*cell.sheet, c.row, c.column));
    if (!c.typed) UpperCaseFormula(cell.formula);
    out.push_back(std::move(cell));
  }
  return out;
}

bool Workbook::WriteFilled(const std::string& path, const std::vector<FormulaCell>& calculated,
                           std::string* error) const {
  const Parts& p = *parts_;
  if (calculated.size() != p.cells.size()) {
    *error = "the calculated cells are not the workbook's";
    return false;
  }
  // Every changed member's text first, then one pass of the archive.
  std::map<std::string, std::string> replaced;
  std::set<std::string> removed;
  for (std::size_t s = 0; s < p.sheets.size(); ++s) {
    const std::string& text = p.sheets[s].xml.text;
    std::string out;
    std::size_t copied = 0;
    for (std::size_t k = 0; k < p.cells.size(); ++k) {
      const OurCell& c = p.cells[k];
      if (c.sheet != s) continue;
      out += text.substr(copied, c.begin - copied) + Parts::FilledElement(c, calculated[k]);
      copied = c.end;
    }
    if (copied > 0) replaced[p.sheets[s].xml.member] = out + text.substr(copied);
  }
  if (p.calcChain && !p.cells.empty()) {
    if (auto chain = p.FilledCalcChain()) {
      replaced[p.calcChain->member] = std::move(*chain);
    } else {
      // The chain is empty: the part goes, with its relationship and its content type.
      removed.insert(p.calcChain->member);
      replaced[p.workbookRelationships.member] = Parts::Without(p.workbookRelationships, p.calcChainRelationship);
      for (pugi::xml_node o : Children(p.contentTypes->doc.document_element(), "Override")) {
        if (ResolveTarget("", o.attribute("PartName").value()) == p.calcChain->member) {
          replaced[p.contentTypes->member] = Parts::Without(*p.contentTypes, o);
        }
      }
    }
  }
  // The original archive is copied, then its changed members are replaced in it: libzip copies every other
  // member's compressed bytes as they are.
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << p.content;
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
    // The member keeps its time: what changed is the calculation, not the report.
    if ((stat.valid & ZIP_STAT_MTIME) != 0)
      zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), stat.mtime, 0);
  }
  for (const std::string& member : removed) {
    const zip_int64_t index = zip_name_locate(archive, member.c_str(), 0);
    if (index < 0 || zip_delete(archive, static_cast<zip_uint64_t>(index)) != 0) return fail();
  }
  if (zip_close(archive) != 0) return fail();
  return true;
}
