// Workbook reports: the sheets' XML through pugixml. The parsed XML only says where our cells stand and what
// the others hold; the filled copy is the original text with those cells' bytes replaced, so that nothing
// else of a sheet is reformatted.
#include "report/xlsx.h"

#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <new>
#include <optional>
#include <pugixml.hpp>
#include <set>
#include <stdexcept>
#include <tuple>

#include "report/family.h"
#include "report/formula/expression.h"
#include "report/formula/grid.h"
#include "report/workbook/xml.h"

namespace {

// Relationship types by their last segment: the transitional and the strict namespace end alike.
constexpr std::string_view kOfficeDocument = "/officeDocument";
constexpr std::string_view kWorksheet = "/worksheet";
constexpr std::string_view kSharedStrings = "/sharedStrings";
constexpr std::string_view kCalcChain = "/calcChain";
// The workbook's children that come before calcPr, in the order the schema gives them.
constexpr std::string_view kBeforeCalcPr[] = {"sheets", "functionGroups", "externalReferences", "definedNames"};

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// UTF-8 to the run's encoding, for names in messages: a character GBK cannot hold is left in UTF-8 there.
std::string Shown(const std::string& utf8, const Edge& edge) {
  if (!edge.gbk()) return utf8;
  return Utf8ToGbk(utf8).value_or(utf8);
}

std::string Gbk(const std::string& utf8) { return Utf8ToGbk(utf8).value_or(utf8); }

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
// Small, as a report has a hundred thousand of them: its element's start tag is read again from the sheet's
// text when the copy is written, its formula is kept beside it until the calculation takes it
// (Parts::formulas), and what few cells need besides is kept beside them (Parts::extras).
struct OurCell {
  std::uint32_t sheet = 0, row = 0, column = 0;
  std::uint32_t begin = 0, end = 0;  // of its element in the sheet's text, which is at most kMaxMemberBytes
  bool typed = false;  // a text "=...": the formula as its author typed it, as a CSV report's cell
  bool calls = false;  // its own text calls a family (else it reads a cell or name that does)
  bool lone = false;   // its formula is one call alone: the calculation takes the text, the copy needs none
};
static_assert(kMaxMemberBytes <= UINT32_MAX, "a cell's place in its sheet's text is 32 bits");

// What a cell of ours that is no lone call keeps for the copy.
struct CellExtra {
  std::string formulaElement;  // the <f> element's bytes as they stand (a cell that calls no family itself)
  std::string arrayRef;        // an array formula's cells, "B2:B3", when they are more than this one
  std::string formula;  // of a cell that calls a family among other things, once the calculation took the rest
};

// A cell of an array formula of ours other than its first: it shows the formula's value too.
struct ArrayCell {
  std::size_t sheet = 0, begin = 0, end = 0;
  std::size_t of = 0;  // the OurCell of the formula
};

// A defined name of the workbook (not one of a single sheet), its formula and where that text stands.
struct DefinedName {
  std::string name, formula;  // UTF-8
  std::size_t begin = 0, end = 0;  // of its text in workbook.xml
  bool calls = false;
};

struct Sheet {
  std::string name;  // UTF-8
  std::string sheetId;
  XmlPart xml;  // its document parsed whole only when `rows` is empty
  // Where each row element stands in the text: the rows are parsed one at a time, the rest of the text once.
  std::optional<std::vector<std::pair<std::size_t, std::size_t>>> rows;
};

// How a sheet is parsed: its texts kept in their elements, a node fewer for each value and formula.
constexpr unsigned kSheetParse = pugi::parse_default | pugi::parse_embed_pcdata;

// A "#" cell at the top of column A of the header sheet: its reference and UTF-8 text.
struct HeaderCell {
  std::string where;
  std::size_t row;
  std::string text;
};

// A formula cell of a sheet as read, before we know whether it is ours.
struct Found {
  std::uint32_t row = 0, column = 0;
  std::uint32_t begin = 0, end = 0;    // its element's bytes in the sheet's text
  std::uint32_t fBegin = 0, fEnd = 0;  // its <f> element's, when it has one
  std::string text;    // the formula's own text ("" for a shared follower)
  std::string key;     // a shared formula's "si", an array formula's "ref"
  bool typed = false;  // a text cell "=..."
  bool shared = false, array = false;  // its <f>'s type
  bool follower = false;  // of a shared formula: its master's text, moved, is its own
};

using Place = std::tuple<std::int32_t, std::uint32_t, std::uint32_t>;  // sheet, column, row

// The workbook's other cells, for the formulas' references: GBK texts, values by sheet, column and row.
class SheetCells : public ReportValues {
 public:
  std::map<Place, Value> values;
  std::vector<std::string> sheetNames;   // GBK
  std::vector<std::string> shownSheets;  // GBK, as a reference writes them

  Value At(std::int32_t sheet, std::uint32_t row, std::uint32_t column) const override {
    const auto at = values.find({sheet, column, row});
    return at == values.end() ? Value{} : at->second;
  }
  void Each(const CellRange& r,
            const std::function<bool(std::uint32_t, std::uint32_t, const Value&)>& each) const override {
    for (auto at = values.lower_bound({r.sheet, r.column1, r.row1});
         at != values.end() && std::get<0>(at->first) == r.sheet && std::get<1>(at->first) <= r.column2;) {
      const auto [sheet, column, row] = at->first;
      if (row > r.row2) {
        at = values.lower_bound({sheet, column + 1, r.row1});
        continue;
      }
      if (!each(row, column, at->second)) return;
      ++at;
    }
  }
  std::optional<std::string> Outside(std::int32_t, std::uint32_t, std::uint32_t) const override {
    return std::nullopt;  // a workbook's sheet is the spreadsheet's whole sheet; the parser keeps to it
  }
  std::string Name(std::int32_t sheet, std::uint32_t row, std::uint32_t column) const override {
    return CellName(shownSheets[static_cast<std::size_t>(sheet)], row, column);
  }
  const std::vector<std::string>* SheetNames() const override { return &sheetNames; }
};

// The cached value of a cell: a number, a text (shared, inline or a formula's), a truth value or an error.
std::optional<Value> CachedValue(pugi::xml_node c, const std::optional<std::string>& text) {
  const std::string_view type = c.attribute("t").value();
  if (text) return Value::Text(Gbk(*text));
  const std::string v = Child(c, "v").child_value();
  if (type == "e") return Value::Error("the cell holds " + v);
  if (type == "str") return Value::Text(Gbk(v));
  if (v.empty()) return std::nullopt;
  if (type == "b") return Value::Bool(v == "1");
  char* end = nullptr;
  const double n = std::strtod(v.c_str(), &end);
  if (*end != '\0') return Value::Text(Gbk(v));
  return Value::Number(n);
}

// A call's value as a formula's literal: a negative number in brackets, so that no operator before it
// changes its meaning; a failed call as the spreadsheet's own error.
std::string CallLiteral(const FormulaCell& call) {
  if (!call.ok) return "#N/A";
  const std::string n = NumberLiteral(call.value);
  return call.value < 0 ? "(" + n + ")" : n;
}

// `formula` (UTF-8) with each of its family calls replaced by the value's literal.
std::string WithCallValues(const std::string& formula, const FormulaCell& cell,
                           const std::vector<FormulaCell>& calls) {
  std::string out;
  std::size_t copied = 0, k = 0;
  for (const CallSpan& span : FindCalls(formula, false)) {
    out += formula.substr(copied, span.begin - copied);
    out += k < cell.callCount ? CallLiteral(calls[cell.firstCall + k]) : "#N/A";
    ++k;
    copied = span.begin + span.size;
  }
  return out + formula.substr(copied);
}

}  // namespace

struct Workbook::Parts {
  std::string name;     // the report, in messages
  std::string content;  // the archive as read
  std::unique_ptr<Package> package;
  std::deque<Sheet> sheets;  // not moved as it grows: their parsed documents stay where they are
  std::vector<OurCell> cells;
  // Each cell's formula, UTF-8, as the cell's own text without an unknown function's prefix, until
  // TakeFormulaCells hands them over (the few the copy needs go to `extras`).
  std::vector<std::string> formulas;
  std::map<std::size_t, CellExtra> extras;  // by the cell's place in `cells`
  std::vector<std::pair<std::size_t, std::string>> warnings;  // GBK, by the cell's place
  std::vector<ArrayCell> arrayCells;
  std::vector<DefinedName> names;  // those of ours
  std::vector<HeaderCell> header;
  SheetCells values;
  XmlPart workbook, workbookRelationships;
  // Present when the workbook keeps a calculation chain.
  std::optional<XmlPart> calcChain, contentTypes;
  pugi::xml_node calcChainRelationship;

  [[noreturn]] void Damaged(const std::string& what) const { throw WorkbookError(name + ": " + what); }

  // The member parsed; a member that is not there is `missing` in the message.
  // `options`: pugixml's; a sheet's texts are kept in their elements (parse_embed_pcdata), a node fewer for
  // each value and formula of a big sheet.
  void Load(XmlPart& part, const std::string& member, const std::string& missing,
            unsigned options = pugi::parse_default) const {
    if (!package->Has(member)) Damaged(missing);
    part.member = member;
    part.text = package->Read(member);
    Parse(part, options);
  }

  // The part's text parsed whole into its document, or the fault named.
  void Parse(XmlPart& part, unsigned options) const {
    // UTF-8 as it is, so that the parsed offsets are offsets into the member's own bytes.
    const pugi::xml_parse_result parsed =
        part.doc.load_buffer(part.text.data(), part.text.size(), options, pugi::encoding_utf8);
    if (parsed.status == pugi::status_out_of_memory) throw std::bad_alloc();
    if (!parsed) {
      Damaged(part.member + " is not well-formed XML: " + parsed.description() + " at offset " +
              std::to_string(parsed.offset));
    }
  }

  // A sheet read: its rows found and the text without them parsed, so that no row needs a document beside
  // the others; a sheet whose rows are not found so, or whose rest does not parse, parsed whole (which names
  // the fault of a damaged one as it stands in the whole text).
  void LoadSheet(Sheet& sheet, const std::string& member, const std::string& missing) const {
    if (!package->Has(member)) Damaged(missing);
    sheet.xml.member = member;
    sheet.xml.text = package->Read(member);
    const std::string& text = sheet.xml.text;
    sheet.rows = RowSpans(text);
    if (sheet.rows) {
      std::string rest;
      std::size_t copied = 0;
      for (const auto& [begin, end] : *sheet.rows) {
        rest.append(text, copied, begin - copied);
        copied = end;
      }
      rest.append(text, copied);
      pugi::xml_document parsed;
      const pugi::xml_parse_result result = parsed.load_buffer(rest.data(), rest.size(), kSheetParse, pugi::encoding_utf8);
      if (result.status == pugi::status_out_of_memory) throw std::bad_alloc();
      if (result) return;
      sheet.rows.reset();
    }
    Parse(sheet.xml, kSheetParse);
  }

  // Calls each(row, base, rowText) for each row element of the sheet's data, in order: `rowText` the text it
  // was parsed from, which begins at `base` in the sheet's text. False when a row alone does not parse but the
  // whole sheet does (the sheet is then parsed whole and its rows are to be read again); a damaged sheet
  // throws with its fault.
  template <typename Each>
  bool EachRow(Sheet& sheet, const Each& each) const {
    const std::string_view text = sheet.xml.text;
    if (!sheet.rows) {
      for (pugi::xml_node r : Children(Child(sheet.xml.doc.document_element(), "sheetData"), "row")) each(r, 0, text);
      return true;
    }
    pugi::xml_document row;
    for (const auto& [begin, end] : *sheet.rows) {
      const pugi::xml_parse_result parsed = row.load_buffer(text.data() + begin, end - begin, kSheetParse, pugi::encoding_utf8);
      if (parsed.status == pugi::status_out_of_memory) throw std::bad_alloc();
      if (!parsed) {
        sheet.rows.reset();
        Parse(sheet.xml, kSheetParse);
        return false;
      }
      each(row.document_element(), begin, text.substr(begin, end - begin));
    }
    return true;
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
    package = std::make_unique<Package>(content, name);
    XmlPart root;
    Load(root, "_rels/.rels", "not a workbook: the archive has no _rels/.rels");
    std::string workbookMember;
    for (const Relationship& r : RelationshipsOf(root, "")) {
      if (EndsWith(r.type, kOfficeDocument)) workbookMember = r.member;
    }
    if (workbookMember.empty()) Damaged("not a workbook: _rels/.rels names no workbook part");
    Load(workbook, workbookMember, "the workbook part " + workbookMember + " is missing from the archive");
    const std::string relationshipsMember = RelationshipsMember(workbookMember);
    Load(workbookRelationships, relationshipsMember, relationshipsMember + " is missing from the archive");
    const std::vector<Relationship> related = RelationshipsOf(workbookRelationships, workbookMember);
    const auto typed = [&related](std::string_view type) {
      return std::find_if(related.begin(), related.end(),
                          [type](const Relationship& r) { return EndsWith(r.type, type); });
    };
    LoadSheets(related);
    std::optional<XmlPart> strings;
    if (const auto r = typed(kSharedStrings); r != related.end() && package->Has(r->member)) {
      Load(strings.emplace(), r->member, "");
    }
    const std::vector<pugi::xml_node> items =
        strings ? Children(strings->doc.document_element(), "si") : std::vector<pugi::xml_node>();
    std::vector<std::vector<Found>> found(sheets.size());
    for (std::size_t i = 0; i < sheets.size(); ++i) found[i] = ReadCells(i, items);
    ChooseOurs(found);
    // The filled copy needs the places found in each sheet, not its parsed document, and reads its text again
    // from the archive: a big sheet's text is not held through the calculation.
    std::vector<std::vector<Found>>().swap(found);
    for (Sheet& sheet : sheets) {
      sheet.xml.doc.reset();
      std::string().swap(sheet.xml.text);
    }
#ifdef __GLIBC__
    // The parsed sheets' pages go back to the system before the calculation makes its own: left to the heap,
    // they would stay resident beside them, in pieces the calculation's allocations do not fit.
    malloc_trim(0);
#endif
    if (const auto r = typed(kCalcChain); r != related.end() && package->Has(r->member)) {
      Load(calcChain.emplace(), r->member, "");
      Load(contentTypes.emplace(), "[Content_Types].xml", "[Content_Types].xml is missing from the archive");
      calcChainRelationship = r->node;
    }
  }

  void LoadSheets(const std::vector<Relationship>& related) {
    for (pugi::xml_node s : Children(Child(workbook.doc.document_element(), "sheets"), "sheet")) {
      const std::string sheetName = s.attribute("name").value(), id = RelationshipId(s);
      const auto r = std::find_if(related.begin(), related.end(), [&id](const Relationship& x) { return x.id == id; });
      if (r == related.end()) {
        Damaged("the workbook names the sheet '" + sheetName + "' with the relationship '" + id + "', which " +
                workbookRelationships.member + " lacks");
      }
      if (!EndsWith(r->type, kWorksheet)) continue;  // a chart sheet holds no cells
      Sheet& sheet = sheets.emplace_back();
      sheet.name = sheetName;
      sheet.sheetId = s.attribute("sheetId").value();
      LoadSheet(sheet, r->member,
                "the workbook names the sheet '" + sheetName + "' (" + r->member + "), which the archive lacks");
      values.sheetNames.push_back(Gbk(sheetName));
      values.shownSheets.push_back(Gbk(SheetReference(sheetName)));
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

  // The header rows of a sheet: "#" texts from A1 down, as long as each row's A holds one.
  struct HeaderScan {
    bool open, rows;
    std::vector<HeaderCell> here;
  };

  void ScanHeader(HeaderScan& scan, const Sheet& sheet, pugi::xml_node c, pugi::xml_node f, std::size_t row,
                  std::size_t column, const std::vector<pugi::xml_node>& strings) const {
    if (!scan.rows || column != 0) return;
    const auto text = f ? std::nullopt : StringOf(c, strings);
    if (row == scan.here.size() && text && !text->empty() && (*text)[0] == '#') {
      scan.here.push_back({SheetReference(sheet.name) + "!" + CellName(row, 0), row + 1, *text});
    } else {
      scan.rows = false;
    }
  }

  std::vector<Found> ReadCells(std::size_t index, const std::vector<pugi::xml_node>& strings) {
    for (;;) {
      std::vector<Found> found;
      // A header sheet is the first whose A1 holds a "#KEY=VALUE" text.
      HeaderScan scan{header.empty(), header.empty(), {}};
      std::optional<std::size_t> previous;  // a row without "r" follows the one before it
      const auto each = [&](pugi::xml_node r, std::size_t base, std::string_view rowText) {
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
          const pugi::xml_node f = Child(c, "f");
          ScanHeader(scan, sheets[index], c, f, cellRow, cellColumn, strings);
          ReadCell(index, c, f, cellRow, cellColumn, strings, base, rowText, found);
        }
        if (scan.rows && scan.here.size() != row + 1) scan.rows = false;
      };
      if (!EachRow(sheets[index], each)) {
        // Read again from the whole sheet: what its rows gave goes.
        const auto sheet = static_cast<std::int32_t>(index);
        values.values.erase(values.values.lower_bound({sheet, 0, 0}), values.values.lower_bound({sheet + 1, 0, 0}));
        continue;
      }
      if (scan.open && !scan.here.empty()) {
        const std::string& a1 = scan.here.front().text;
        const std::size_t eq = a1.find('=');
        if (eq != std::string::npos && eq > 1) header = std::move(scan.here);
      }
      return found;
    }
  }

  // `base`: where `rowText`, the text the row of `c` was parsed from, begins in the sheet's text.
  void ReadCell(std::size_t sheet, pugi::xml_node c, pugi::xml_node f, std::size_t row, std::size_t column,
                const std::vector<pugi::xml_node>& strings, std::size_t base, std::string_view rowText,
                std::vector<Found>& found) {
    const Place place{static_cast<std::int32_t>(sheet), static_cast<std::uint32_t>(column),
                      static_cast<std::uint32_t>(row)};
    const auto text = f ? std::nullopt : StringOf(c, strings);
    // A formula cell found: where its element stands.
    const auto addFound = [&found, &row, &column, &c, base, rowText]() -> Found& {
      Found& x = found.emplace_back();
      x.row = static_cast<std::uint32_t>(row);
      x.column = static_cast<std::uint32_t>(column);
      const auto [begin, end] = ElementBytes(rowText, c);
      x.begin = static_cast<std::uint32_t>(base + begin);
      x.end = static_cast<std::uint32_t>(base + end);
      return x;
    };
    if (!f) {
      // A spreadsheet keeps as text what its author typed after an apostrophe ("'=WLJE(0,0,0101,...)"): a
      // unit code's leading zeros, lost when the spreadsheet reads the formula as one of its own.
      if (text && text->size() > 1 && (*text)[0] == '=' && !FindCalls(*text, false).empty()) {
        Found& x = addFound();
        x.text = text->substr(1);
        x.typed = true;
        return;
      }
    } else if (const std::string_view type = f.attribute("t").value(); type != "dataTable") {
      Found& x = addFound();
      x.text = f.child_value();
      const auto [begin, end] = ElementBytes(rowText, f);
      x.fBegin = static_cast<std::uint32_t>(base + begin);
      x.fEnd = static_cast<std::uint32_t>(base + end);
      x.shared = type == "shared";
      x.array = type == "array";
      if (x.shared) x.key = f.attribute("si").value();
      if (x.array) x.key = f.attribute("ref").value();
      x.follower = x.shared && x.text.empty();
    }
    if (auto v = CachedValue(c, text)) values.values.emplace(place, std::move(*v));
  }

  // Each follower's text: its master's, moved as the spreadsheet shows it; a follower off the sheet or
  // without its master is dropped (the spreadsheet shows #REF! there, or the cell is no formula we read).
  static void ResolveShared(std::vector<Found>& found) {
    std::map<std::string, std::size_t> masters;
    for (std::size_t k = 0; k < found.size(); ++k) {
      if (found[k].shared && !found[k].text.empty()) masters.emplace(found[k].key, k);
    }
    for (Found& x : found) {
      if (!x.follower) continue;
      const auto master = masters.find(x.key);
      if (master == masters.end()) continue;
      const Found& m = found[master->second];
      auto moved = MovedFormula(m.text, static_cast<long>(x.row) - static_cast<long>(m.row),
                                static_cast<long>(x.column) - static_cast<long>(m.column));
      if (moved) x.text = std::move(*moved);
    }
    std::erase_if(found, [](const Found& x) { return x.text.empty(); });
  }

  // Ours: the formulas that call a family, and those that read them (through cells or names). Only the
  // formulas that call none are compiled, to find what they read.
  void ChooseOurs(std::vector<std::vector<Found>>& found) {
    std::vector<Found*> all;
    std::vector<std::size_t> sheetOf;
    for (std::size_t s = 0; s < found.size(); ++s) {
      ResolveShared(found[s]);
      for (Found& x : found[s]) {
        if (!x.typed) x.text = WithoutUnknownFunctionPrefixes(x.text);
        all.push_back(&x);
        sheetOf.push_back(s);
      }
    }
    std::vector<DefinedName> defined = DefinedNames();
    const std::size_t count = all.size() + defined.size();
    std::vector<bool> marked(count, false), calls(count, false);
    std::size_t readers = 0;  // formulas that call no family
    for (std::size_t k = 0; k < count; ++k) {
      calls[k] = !FindCalls(k < all.size() ? all[k]->text : defined[k - all.size()].formula, false).empty();
      marked[k] = calls[k];
      readers += calls[k] ? 0 : 1;
    }
    if (readers > 0) MarkReadersOfCalls(all, sheetOf, defined, marked);
    cells.reserve(static_cast<std::size_t>(std::count(marked.begin(), marked.begin() + static_cast<long>(all.size()), true)));
    for (std::size_t k = 0; k < all.size(); ++k) {
      if (marked[k]) TakeCell(sheetOf[k], std::move(*all[k]), calls[k]);
    }
    for (std::size_t n = 0; n < defined.size(); ++n) {
      if (!marked[all.size() + n]) continue;
      defined[n].calls = calls[all.size() + n];
      names.push_back(std::move(defined[n]));
    }
    FindArrayCells();
  }

  // Marks the formulas (cells, then names) that read a marked one.
  void MarkReadersOfCalls(const std::vector<Found*>& all, const std::vector<std::size_t>& sheetOf,
                          const std::vector<DefinedName>& defined, std::vector<bool>& marked) const {
    FormulaSyntax syntax;
    syntax.gbk = false;
    std::vector<std::string> sheetNames;
    for (const Sheet& sheet : sheets) sheetNames.push_back(sheet.name);
    syntax.sheets = &sheetNames;
    std::vector<Program> programs(marked.size());
    std::vector<GridFormula> grid(marked.size());
    for (std::size_t k = 0; k < marked.size(); ++k) {
      const bool cell = k < all.size();
      if (cell) {
        grid[k].sheet = static_cast<std::int32_t>(sheetOf[k]);
        grid[k].row = static_cast<std::uint32_t>(all[k]->row);
        grid[k].column = static_cast<std::uint32_t>(all[k]->column);
      } else {
        grid[k].name = defined[k - all.size()].name;
        for (char& ch : grid[k].name) ch = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
      }
      // A formula that calls a family is marked already: what it reads does not matter.
      std::string ignored;
      if (!marked[k] && CompileFormula(cell ? all[k]->text : defined[k - all.size()].formula, syntax, &programs[k],
                                       &ignored)) {
        grid[k].program = &programs[k];
      }
    }
    MarkReaders(grid, marked);
  }

  // The workbook's own defined names (not a sheet's, not the spreadsheet's built-in ones).
  std::vector<DefinedName> DefinedNames() const {
    std::vector<DefinedName> out;
    for (pugi::xml_node d : Children(Child(workbook.doc.document_element(), "definedNames"), "definedName")) {
      const std::string n = d.attribute("name").value();
      if (n.empty() || d.attribute("localSheetId") || n.rfind("_xlnm.", 0) == 0) continue;
      const pugi::xml_node text = d.first_child();
      if (text.type() != pugi::node_pcdata || text.next_sibling()) continue;
      const auto [begin, end] = ElementBytes(workbook.text, d);
      const std::size_t open = workbook.text.find('>', workbook.text.find(std::string_view(d.name()), begin)) + 1;
      const std::size_t close = workbook.text.rfind('<', end - 1);
      if (open == 0 || close == std::string::npos || close < open) continue;
      out.push_back({n, text.value(), open, close, false});
    }
    return out;
  }

  void TakeCell(std::size_t sheet, Found&& x, bool calls) {
    OurCell cell;
    cell.typed = x.typed;
    cell.calls = calls;
    cell.lone = calls && IsLoneCall(x.text, false);
    cell.sheet = static_cast<std::uint32_t>(sheet);
    cell.begin = x.begin;
    cell.end = x.end;
    cell.row = x.row;
    cell.column = x.column;
    CellExtra extra;
    if (x.fEnd > x.fBegin) {
      if (!calls) extra.formulaElement = sheets[sheet].xml.text.substr(x.fBegin, x.fEnd - x.fBegin);
      if (x.array && x.key.find(':') != std::string::npos) extra.arrayRef = x.key;
    }
    if (!extra.formulaElement.empty() || !extra.arrayRef.empty()) extras[cells.size()] = std::move(extra);
    // A cell's own value is its formula's now: the references read the grid's outcome instead.
    values.values.erase({static_cast<std::int32_t>(sheet), cell.column, cell.row});
    if (auto warning = LowerCaseWarning(cell, x.text)) warnings.emplace_back(cells.size(), Gbk(*warning));
    cells.push_back(cell);
    formulas.push_back(std::move(x.text));
  }

  // "<c r=\"B7\" s=\"3\"" of the element whose "<" stands at `begin`: its name and attributes (as their bytes
  // stand) but those that say what it holds, t, cm and vm; and its namespace's prefix ("x:" or "").
  static std::pair<std::string, std::string> StartTagAt(std::string_view text, std::size_t begin) {
    std::size_t i = begin + 1;
    while (i < text.size() && !IsXmlSpace(text[i]) && text[i] != '/' && text[i] != '>') ++i;
    const std::string_view name = text.substr(begin + 1, i - begin - 1);
    const std::size_t colon = name.find(':');
    std::string tag = "<" + std::string(name);
    for (;;) {
      while (i < text.size() && IsXmlSpace(text[i])) ++i;
      if (i >= text.size() || text[i] == '/' || text[i] == '>') break;
      const std::size_t attribute = i;
      while (i < text.size() && text[i] != '=' && !IsXmlSpace(text[i])) ++i;
      const std::string_view attributeName = text.substr(attribute, i - attribute);
      while (i < text.size() && text[i] != '"' && text[i] != '\'') ++i;
      if (i >= text.size()) break;
      const std::size_t close = text.find(text[i], i + 1);
      if (close == std::string_view::npos) break;
      i = close + 1;
      if (attributeName == "t" || attributeName == "cm" || attributeName == "vm") continue;
      tag += " ";
      tag += text.substr(attribute, i - attribute);
    }
    return {tag, colon == std::string_view::npos ? "" : std::string(name.substr(0, colon + 1))};
  }

  // A family called in lower case, with a letter in a constant of the call: what upper-casing cannot give back.
  static std::optional<std::string> LowerCaseWarning(const OurCell& c, const std::string& formula) {
    if (c.typed || !c.calls) return std::nullopt;
    for (const CallSpan& span : FindCalls(formula, false)) {
      const std::string_view call = std::string_view(formula).substr(span.begin, span.size);
      const std::size_t open = call.find('(');
      if (std::none_of(call.begin(), call.begin() + static_cast<long>(open),
                       [](char ch) { return ch >= 'a' && ch <= 'z'; })) {
        continue;
      }
      for (std::size_t i = open; i < call.size(); ++i) {
        if (call[i] != '\'' && call[i] != '"') continue;
        const std::size_t close = std::min(call.find(call[i], i + 1), call.size() - 1);
        const std::string_view constant = call.substr(i, close + 1 - i);
        if (std::any_of(constant.begin(), constant.end(), [](char ch) { return IsAsciiLetter(ch); })) {
          return "the workbook stores the call " + std::string(call.substr(0, open)) +
                 " in lower case (as a spreadsheet stores a function it does not know), so the case of its "
                 "constant " + std::string(constant) + " may be lost: type the formula as text ('=...) to keep "
                 "it as typed";
        }
        i = close;
      }
    }
    return std::nullopt;
  }

  // The cells of our array formulas beyond their first, which show the formula's value too.
  void FindArrayCells() {
    for (const auto& [k, extra] : extras) {
      const OurCell& our = cells[k];
      if (extra.arrayRef.empty()) continue;
      const std::size_t colon = extra.arrayRef.find(':');
      std::size_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
      if (!ParseCellName(extra.arrayRef.substr(0, colon), &r1, &c1) ||
          !ParseCellName(extra.arrayRef.substr(colon + 1), &r2, &c2)) {
        continue;
      }
      // Its rows parsed alone once already: they parse again.
      (void)EachRow(sheets[our.sheet], [&](pugi::xml_node r, std::size_t base, std::string_view rowText) {
        for (pugi::xml_node c : Children(r, "c")) {
          std::size_t row = 0, column = 0;
          if (!ParseCellName(c.attribute("r").value(), &row, &column)) continue;
          if (row < r1 || row > r2 || column < c1 || column > c2 || (row == our.row && column == our.column)) continue;
          ArrayCell a;
          a.sheet = our.sheet;
          const auto [begin, end] = ElementBytes(rowText, c);
          a.begin = base + begin;
          a.end = base + end;
          a.of = k;
          arrayCells.push_back(a);
          values.values.erase({static_cast<std::int32_t>(our.sheet), static_cast<std::uint32_t>(column),
                               static_cast<std::uint32_t>(row)});
        }
      });
    }
  }

  // A value's element: startTag's cell holding `calculated`'s outcome, with `formula` (an <f> element's
  // bytes) before it when it keeps one; a failure is the error's text, and the formula goes.
  static std::string Element(std::string_view sheetText, std::size_t begin, const FormulaCell& calculated,
                             const std::string& formula) {
    const auto [startTag, p] = StartTagAt(sheetText, begin);
    const std::string close = "</" + startTag.substr(1, startTag.find(' ') - 1) + ">";
    if (!calculated.ok) {
      const std::string text = "#ERROR: " + GbkToUtf8(calculated.error);
      const bool keepBlanks = !text.empty() && (IsXmlSpace(text.back()) || IsXmlSpace(text.front()));
      return startTag + " t=\"inlineStr\"><" + p + "is><" + p + "t" + (keepBlanks ? " xml:space=\"preserve\"" : "") +
             ">" + EscapeText(text) + "</" + p + "t></" + p + "is>" + close;
    }
    std::string type, value;
    switch (calculated.kind) {
      case FormulaCell::Kind::kText:
        type = " t=\"str\"";
        value = EscapeText(GbkToUtf8(calculated.error));  // the text outcome
        break;
      case FormulaCell::Kind::kBool:
        type = " t=\"b\"";
        value = calculated.value != 0 ? "1" : "0";
        break;
      default: value = FormatValue(calculated.value); break;
    }
    // A text outcome without its formula is a plain string.
    if (formula.empty() && calculated.kind == FormulaCell::Kind::kText) {
      return startTag + " t=\"inlineStr\"><" + p + "is><" + p + "t xml:space=\"preserve\">" + value + "</" + p +
             "t></" + p + "is>" + close;
    }
    return startTag + type + ">" + formula + "<" + p + "v>" + value + "</" + p + "v>" + close;
  }

  // The formula a cell keeps once calculated: none for a lone call or a typed text; the formula with its
  // calls' values for one that calls a family among other things; as it stands for one that only reads ours.
  // `element`: the cell's element as its sheet holds it.
  std::string KeptFormula(std::size_t k, const FormulaCell& calculated, const std::vector<FormulaCell>& calls,
                          std::string_view element) const {
    const OurCell& cell = cells[k];
    if (!calculated.expression || cell.typed || !calculated.ok) return "";
    const auto extra = extras.find(k);
    if (!cell.calls) return extra == extras.end() ? "" : extra->second.formulaElement;
    const std::string p = StartTagAt(element, 0).second;
    const std::string array = extra == extras.end() || extra->second.arrayRef.empty()
                                  ? ""
                                  : " t=\"array\" ref=\"" + extra->second.arrayRef + "\"";
    static const std::string kNone;
    const std::string& formula = k < formulas.size() ? formulas[k] : extra != extras.end() ? extra->second.formula : kNone;
    return "<" + p + "f" + array + ">" + EscapeText(WithCallValues(formula, calculated, calls)) + "</" + p + "f>";
  }

  // Whether cell `k` keeps a formula once calculated (KeptFormula is not empty).
  [[nodiscard]] bool KeepsFormula(std::size_t k, const FormulaCell& calculated) const {
    const OurCell& cell = cells[k];
    if (!calculated.expression || cell.typed || !calculated.ok) return false;
    if (cell.calls) return true;
    const auto extra = extras.find(k);
    return extra != extras.end() && !extra->second.formulaElement.empty();
  }

  // The calculation chain without the entries of the cells that hold no formula any more (a spreadsheet
  // repairs a workbook whose chain names a cell without one); nullopt when no entry is left. An entry without
  // "i" belongs to the sheet of the entry before it, so an entry that follows a dropped one gets its own.
  [[nodiscard]] std::optional<std::string> FilledCalcChain(const std::set<std::pair<std::string, std::string>>& dropped) const {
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

  // workbook.xml with our names' calls replaced by their values and calcPr's fullCalcOnLoad set, so that a
  // spreadsheet calculates again what reads our cells when it opens the copy.
  [[nodiscard]] std::string FilledWorkbook(const ReportCalculation& calculated) const {
    std::vector<std::tuple<std::size_t, std::size_t, std::string>> edits;
    for (std::size_t n = 0; n < names.size() && n < calculated.nameCells.size(); ++n) {
      const FormulaCell& outcome = calculated.nameCells[n];
      if (!names[n].calls || !outcome.ok) continue;
      const std::string text = outcome.expression ? WithCallValues(names[n].formula, outcome, calculated.calls)
                                                  : NumberLiteral(outcome.value);
      edits.emplace_back(names[n].begin, names[n].end, EscapeText(text));
    }
    const pugi::xml_node root = workbook.doc.document_element();
    const std::string prefix = PrefixOf(root.name());
    if (const pugi::xml_node calcPr = Child(root, "calcPr")) {
      const auto [begin, end] = ElementBytes(workbook.text, calcPr);
      const std::string_view element(workbook.text.data() + begin, end - begin);
      std::string tag = "<" + std::string(calcPr.name());
      for (pugi::xml_attribute a : calcPr.attributes()) {
        if (std::string_view(a.name()) == "fullCalcOnLoad") continue;
        tag += " " + std::string(a.name()) + "=\"" + EscapeAttribute(a.value()) + "\"";
      }
      tag += " fullCalcOnLoad=\"1\"";
      const bool selfClosing = element.size() >= 2 && element.substr(element.size() - 2) == "/>";
      edits.emplace_back(begin, selfClosing ? end : begin + StartTagLength(element), tag + (selfClosing ? "/>" : ">"));
    } else {
      std::size_t after = 0;
      for (std::string_view before : kBeforeCalcPr) {
        if (const pugi::xml_node n = Child(root, before)) after = std::max(after, ElementBytes(workbook.text, n).second);
      }
      edits.emplace_back(after, after, "<" + prefix + "calcPr fullCalcOnLoad=\"1\"/>");
    }
    std::sort(edits.begin(), edits.end());
    std::string out;
    std::size_t copied = 0;
    for (const auto& [begin, end, text] : edits) {
      out += workbook.text.substr(copied, begin - copied) + text;
      copied = end;
    }
    return out + workbook.text.substr(copied);
  }

  // The length of the start tag that `element` begins with: up to its ">", quoted values stepped over.
  static std::size_t StartTagLength(std::string_view element) {
    char quote = 0;
    for (std::size_t i = 1; i < element.size(); ++i) {
      if (quote != 0) {
        if (element[i] == quote) quote = 0;
      } else if (element[i] == '"' || element[i] == '\'') {
        quote = element[i];
      } else if (element[i] == '>') {
        return i + 1;
      }
    }
    return element.size();
  }

  // Each sheet's text with our cells' elements replaced, the text read again from the archive a piece at a time
  // (only the new text is held whole). Throws WorkbookError when a sheet cannot be read again.
  void FilledSheets(const ReportCalculation& calculated, std::map<std::string, std::string>& replaced) const {
    // How much of a sheet's text is read at a time, and kept before the next edit at most.
    constexpr std::size_t kPiece = 1 << 16, kKept = 1 << 20;
    std::vector<std::vector<std::size_t>> arrays(sheets.size());  // the array cells of each sheet, in its order
    for (std::size_t a = 0; a < arrayCells.size(); ++a) arrays[arrayCells[a].sheet].push_back(a);
    for (auto& a : arrays) {
      std::sort(a.begin(), a.end(), [this](std::size_t x, std::size_t y) { return arrayCells[x].begin < arrayCells[y].begin; });
    }
    std::vector<std::vector<std::size_t>> ours(sheets.size());  // our cells of each sheet, in its order
    for (std::size_t k = 0; k < cells.size(); ++k) ours[cells[k].sheet].push_back(k);
    for (std::size_t s = 0; s < sheets.size(); ++s) {
      if (ours[s].empty() && arrays[s].empty()) continue;
      std::sort(ours[s].begin(), ours[s].end(), [this](std::size_t x, std::size_t y) { return cells[x].begin < cells[y].begin; });
      const std::unique_ptr<Package::Stream> in = package->Open(sheets[s].xml.member);
      std::string window;  // the sheet's text from `start` on, as far as it was read
      std::size_t start = 0, copied = 0;
      const auto reach = [&](std::size_t upTo) {
        while (start + window.size() < upTo && in->ReadMore(window, kPiece)) {
        }
      };
      std::string out;
      // The cells and the array cells, merged in the sheet's order.
      for (std::size_t i = 0, j = 0; i < ours[s].size() || j < arrays[s].size();) {
        const bool array = j < arrays[s].size() && (i == ours[s].size() || arrayCells[arrays[s][j]].begin < cells[ours[s][i]].begin);
        const std::size_t k = array ? arrays[s][j++] : ours[s][i++];
        const std::size_t begin = array ? arrayCells[k].begin : cells[k].begin, end = array ? arrayCells[k].end : cells[k].end;
        reach(end);
        out.append(window, copied - start, begin - copied);
        const std::string_view element = std::string_view(window).substr(begin - start, end - begin);
        const FormulaCell& outcome = calculated.cells[array ? arrayCells[k].of : k];
        out += Element(element, 0, outcome, array ? "" : KeptFormula(k, outcome, calculated.calls, element));
        copied = end;
        if (copied - start > kKept) {
          window.erase(0, copied - start);
          start = copied;
        }
      }
      out.append(window, copied - start);
      std::string().swap(window);
      while (in->ReadMore(out, kPiece)) {
      }
      replaced[sheets[s].xml.member] = std::move(out);
    }
  }

  // The chain's changes: the entries of the cells that hold no formula any more go; an empty chain goes
  // with its relationship and its content type.
  void FilledChain(const ReportCalculation& calculated, std::map<std::string, std::string>& replaced,
                   std::set<std::string>& removed) const {
    if (!calcChain || cells.empty()) return;
    std::set<std::pair<std::string, std::string>> dropped;  // sheetId, cell name
    for (std::size_t k = 0; k < cells.size(); ++k) {
      const OurCell& c = cells[k];
      if (KeepsFormula(k, calculated.cells[k])) continue;
      dropped.insert({sheets[c.sheet].sheetId, CellName(c.row, c.column)});
    }
    if (auto chain = FilledCalcChain(dropped)) {
      replaced[calcChain->member] = std::move(*chain);
      return;
    }
    removed.insert(calcChain->member);
    replaced[workbookRelationships.member] = Without(workbookRelationships, calcChainRelationship);
    for (pugi::xml_node o : Children(contentTypes->doc.document_element(), "Override")) {
      if (ResolveTarget("", o.attribute("PartName").value()) == calcChain->member) {
        replaced[contentTypes->member] = Without(*contentTypes, o);
      }
    }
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

std::vector<FormulaCell> Workbook::TakeFormulaCells(const Edge& edge) {
  if (parts_->formulas.size() != parts_->cells.size()) throw std::logic_error("the workbook's cells were taken already");
  std::vector<FormulaCell> out;
  out.reserve(parts_->cells.size());
  std::vector<std::shared_ptr<const std::string>> shown;
  for (const Sheet& sheet : parts_->sheets) {
    shown.push_back(std::make_shared<const std::string>(Shown(SheetReference(sheet.name), edge)));
  }
  for (std::size_t k = 0; k < parts_->cells.size(); ++k) {
    const OurCell& c = parts_->cells[k];
    std::string& formula = parts_->formulas[k];
    FormulaCell cell;
    cell.sheet = shown[c.sheet];
    cell.sheetIndex = static_cast<std::int32_t>(c.sheet);
    cell.row = static_cast<std::uint32_t>(c.row);
    cell.column = static_cast<std::uint32_t>(c.column);
    // Upper-cased in GBK, where the upper-caser walks characters: a GBK trail byte may be an ASCII letter.
    cell.formula = GbkOfUtf8(formula, "cell " + CellName(*cell.sheet, c.row, c.column));
    if (!c.typed) UpperCaseFormula(cell.formula);
    // The copy writes a lone call's value alone and keeps another formula that calls a family with the calls'
    // values in it: only that one's text is needed again.
    if (c.calls && !c.lone && !c.typed) parts_->extras[k].formula = std::move(formula);
    out.push_back(std::move(cell));
  }
  std::vector<std::string>().swap(parts_->formulas);
  return out;
}

std::vector<NamedFormula> Workbook::Names() const {
  std::vector<NamedFormula> out;
  for (const DefinedName& d : parts_->names) {
    NamedFormula n{Gbk(d.name), Gbk(d.formula)};
    for (char& ch : n.name) ch = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
    UpperCaseFormula(n.formula);
    out.push_back(std::move(n));
  }
  return out;
}

std::vector<std::pair<std::size_t, std::string>> Workbook::Warnings() const { return parts_->warnings; }

const ReportValues& Workbook::Values() const { return parts_->values; }

bool Workbook::WriteFilled(const std::string& path, const ReportCalculation& calculated, std::string* error) const {
  const Parts& p = *parts_;
  if (calculated.cells.size() != p.cells.size()) {
    *error = "the calculated cells are not the workbook's";
    return false;
  }
#ifdef __GLIBC__
  // What the calculation let go goes back to the system before the copy's texts are made: left to the heap, it
  // would stay resident beside them.
  malloc_trim(0);
#endif
  // Every changed member's text first, then one pass of the archive.
  std::map<std::string, std::string> replaced;
  std::set<std::string> removed;
  try {
    p.FilledSheets(calculated, replaced);
  } catch (const WorkbookError& e) {
    *error = e.what();
    return false;
  }
  p.FilledChain(calculated, replaced, removed);
  if (!p.cells.empty() || !p.names.empty()) replaced[p.workbook.member] = p.FilledWorkbook(calculated);
  return Package::WriteCopy(p.content, path, replaced, removed, error);
}
