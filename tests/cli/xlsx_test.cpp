// Workbook reports end to end: the program calculates a workbook's formula cells of our families and writes a
// copy in which only those cells changed. Workbooks are built here with libzip, part by part, or made from the
// example report by a real spreadsheet program (LibreOffice, when it is installed).
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cli/account_set.h"
#include "cli/run_program.h"
#include "cli/traced.h"
#include "support/csv.h"

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;  // name, bytes; in archive order

// The stream is a temporary that closes at the end of the statement, so the bytes are on disk
// before a program started next reads them. Binary mode keeps them as given, which the damaged
// archives and the CSV reports rely on.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Returns void because gtest's ASSERT macros need it. A failed ASSERT leaves this helper alone and
// the calling test goes on, so one bad archive may show up as several failures.
void WriteZip(const std::string& path, const Members& members) {
  int error = 0;
  // Creates the archive or empties one already there. The tests write the same report name again
  // for each case, and without the truncation members of the case before would stay in it.
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr) << error;
  for (const auto& [name, bytes] : members) {
    // The last argument, 0, leaves the buffer with the caller: libzip keeps a pointer and reads
    // the bytes at zip_close. The strings in `members` must therefore stay alive and unchanged
    // until then, which the reference parameter gives for the length of this call.
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    // With the overwrite flag a second member of a name replaces the first, so this helper cannot
    // build an archive with two members of one name. TwoOfOneName patches the bytes for that
    // reason.
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE), 0) << name;
  }
  // The archive is written here and not by the adds above, so a source that fails shows up at this
  // call. The archive handle is still valid after a failed close, which is what lets its error
  // text be read.
  ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

// Every member by name; empty when the file is no archive.
std::map<std::string, std::string> ReadZip(const std::string& path) {
  // Keyed by name, so two archives compare equal whatever the order of their members. The order is
  // lost, and of two members with one name the later would replace the earlier.
  std::map<std::string, std::string> members;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) return members;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    std::string bytes;
    char buffer[4096];
    // zip_fread gives the number of bytes read, 0 at the end and a negative number on an error.
    // The loop ends on both, so a member that fails midway comes back shortened and the comparison
    // with the expected bytes shows it.
    for (zip_int64_t n; (n = zip_fread(file, buffer, sizeof buffer)) > 0;)
      bytes.append(buffer, static_cast<std::size_t>(n));
    zip_fclose(file);
    members[zip_get_name(archive, index, 0)] = bytes;
  }
  // Closes the archive without writing anything, since it was opened to be read.
  zip_discard(archive);
  return members;
}

// The three namespaces are needed exactly: a sheet's elements are known by the first, also when a
// case writes them with a prefix. The second serves twice, as the namespace of r:id and, with "/"
// and a part's kind added, as a relationship's type.
constexpr char kMain[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr char kRelationships[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr char kPackageRelationships[] = "http://schemas.openxmlformats.org/package/2006/relationships";

// `before` goes between the worksheet tag and sheetData, where dimension and cols belong, and
// `after` goes behind sheetData, where mergeCells belongs. Tests build both the input and the
// expected sheet with it, so its "\r\n" after the declaration is among the bytes that a filled
// copy has to keep.
std::string Sheet(const std::string& rows, const std::string& before = "", const std::string& after = "") {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<worksheet xmlns=\"") + kMain +
         "\" xmlns:r=\"" + kRelationships + "\">" + before + "<sheetData>" + rows + "</sheetData>" + after +
         "</worksheet>";
}

// A workbook's parts: its sheets (name and XML, in tab order), shared strings and calculation chain if any.
struct Book {
  // Names and XML are pasted in as they are, without escaping. A name with an apostrophe has to be
  // given as "It&apos;s", and bad XML passes through, which the tests of damaged workbooks use.
  std::vector<std::pair<std::string, std::string>> sheets;
  // Empty means that the workbook has no such part: Parts() then writes neither the member nor its
  // relationship nor its content type.
  std::string sharedStrings, calcChain;
  // Matched against the full member name, such as "xl/worksheets/sheet2.xml". The other parts go
  // on naming the member, which is how a workbook with a missing sheet is made.
  std::vector<std::string> leaveOut;  // members named but not put into the archive

  // Builds the content types, the workbook and its relationships side by side while it walks the
  // sheets, so that the three agree on every part. They are closed and added once all parts are
  // known, and the members left out are taken away last.
  [[nodiscard]] Members Parts() const {
    const std::string ct = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
    std::string types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Types xmlns=\"http://schemas.openxmlformats.org/"
        "package/2006/content-types\"><Default Extension=\"rels\" ContentType=\"application/"
        "vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
        "ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" ContentType=\"" +
        ct + "sheet.main+xml\"/><Override PartName=\"/xl/styles.xml\" ContentType=\"" + ct + "styles+xml\"/>";
    std::string workbook =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<workbook xmlns=\"") + kMain +
        "\" xmlns:r=\"" + kRelationships + "\"><sheets>";
    std::string rels = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships xmlns=\"") +
                       kPackageRelationships + "\">";
    // The stem of a relationship's type: with "worksheet", "styles", "sharedStrings", "calcChain"
    // or "officeDocument" behind it, it says what the target is.
    const std::string type = std::string(kRelationships) + "/";
    Members members;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
      // One number ties a sheet's places together: the first sheet is sheet1.xml, sheetId 1 and
      // rId1. The expectations name members by it, so the second entry of `sheets` is found in
      // xl/worksheets/sheet2.xml.
      const std::string n = std::to_string(i + 1), member = "xl/worksheets/sheet" + n + ".xml";
      types += "<Override PartName=\"/" + member + "\" ContentType=\"" + ct + "worksheet+xml\"/>";
      workbook += "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
      rels +=
          "<Relationship Id=\"rId" + n + "\" Type=\"" + type + "worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
      members.emplace_back(member, sheets[i].second);
    }
    // The parts that are no sheets have ids ending in a letter, so they cannot collide with rId1,
    // rId2 and so on, however many sheets a test gives.
    rels += "<Relationship Id=\"rIdS\" Type=\"" + type + "styles\" Target=\"styles.xml\"/>";
    if (!sharedStrings.empty()) {
      types += "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"" + ct + "sharedStrings+xml\"/>";
      rels += "<Relationship Id=\"rIdT\" Type=\"" + type + "sharedStrings\" Target=\"sharedStrings.xml\"/>";
      members.emplace_back("xl/sharedStrings.xml", sharedStrings);
    }
    if (!calcChain.empty()) {
      types += "<Override PartName=\"/xl/calcChain.xml\" ContentType=\"" + ct + "calcChain+xml\"/>";
      rels += "<Relationship Id=\"rIdC\" Type=\"" + type + "calcChain\" Target=\"calcChain.xml\"/>";
      members.emplace_back("xl/calcChain.xml", calcChain);
    }
    // Two cell formats, so that a cell's s="0" and s="1" both point at one that exists. The second
    // uses the number format 164 declared here, "#,##0.00".
    members.emplace_back("xl/styles.xml",
                         std::string("<?xml version=\"1.0\"?>\n<styleSheet xmlns=\"") + kMain +
                             "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"#,##0.00\"/>"
                             "</numFmts><cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\" "
                             "applyNumberFormat=\"1\"/></cellXfs></styleSheet>");
    // The tests look for the calcPr element by this exact text and replace it by its length of 25
    // characters. A change of its spelling or its calcId has to be made there too.
    members.emplace_back("xl/workbook.xml", workbook + "</sheets><calcPr calcId=\"191029\"/></workbook>");
    members.emplace_back("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
    members.emplace_back("_rels/.rels", std::string("<?xml version=\"1.0\"?>\n<Relationships xmlns=\"") +
                                            kPackageRelationships + "\"><Relationship Id=\"rId1\" Type=\"" + type +
                                            "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    // Written last because every part adds to it, yet put at the front, so that it is the
    // archive's first member.
    members.emplace(members.begin(), "[Content_Types].xml", types + "</Types>");
    // Runs after everything is wired up: the member is gone while the content types, the
    // relationships and the workbook still speak of it.
    std::erase_if(members, [this](const auto& m) {
      return std::find(leaveOut.begin(), leaveOut.end(), m.first) != leaveOut.end();
    });
    return members;
  }
};

// The cells the trace names, each with its formula: {"Sheet!B3", "=WLJE(1001,DQYE)"}, in the trace's order.
std::vector<std::pair<std::string, std::string>> TracedFormulas(const std::string& trace) {
  std::vector<std::pair<std::string, std::string>> out;
  // Starts with the line break before the formula line, so a match sits at the end of the line
  // that names the cell. A formula line is paired with the line directly above it.
  const std::string marker = "\n  formula:   ";
  for (std::size_t at = trace.find(marker); at != std::string::npos; at = trace.find(marker, at + 1)) {
    // The name runs from the line break before the marker, or from the start of the trace when
    // there is none. For "S!A1\n  formula:   =WLJE(1001,DQYE)\n" the marker is at 4, no line break
    // comes before it, and the name is the text from 0 to 4, "S!A1".
    const std::size_t nameStart = trace.rfind('\n', at - 1) == std::string::npos ? 0 : trace.rfind('\n', at - 1) + 1;
    // When the formula is the trace's last line and has no line break, this is npos. The length
    // computed from it below is then larger than the rest, and substr cuts it to what is there.
    const std::size_t end = trace.find('\n', at + marker.size());
    out.emplace_back(trace.substr(nameStart, at - nameStart),
                     trace.substr(at + marker.size(), end - at - marker.size()));
  }
  return out;
}


// The start of an OLE compound file whose directory names the stream `stream` (UTF-16LE), as an .xls or a
// password-protected workbook's file begins.
std::string CompoundFile(const std::string& stream) {
  // The signature's 8 bytes and the 504 zeros make a header of 512 bytes. Each letter of the ASCII
  // name then takes two bytes, the second one zero, so "Workbook" gives 512 + 16 + 512 = 1040
  // bytes. The zeros are added with a count because a literal would end at the first one.
  std::string bytes = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  bytes += std::string(504, '\0');
  for (char c : stream) bytes += std::string{c, '\0'};
  return bytes + std::string(512, '\0');
}

// Reads without any conversion, so an archive comes back byte for byte. A file that cannot be
// opened gives an empty string.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What an OpenDocument spreadsheet's archive begins with.
std::string OpenDocument(const std::string& path) {
  // The members are stored in the order given, so the mimetype comes first, as an OpenDocument
  // archive has it. Both entries together are enough for the refusal that names the format; the
  // content is no real sheet.
  WriteZip(path, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                  {"content.xml", "<office:document-content/>"}});
  return ReadBytes(path);
}

// `book` with a second member named as its first sheet: the names differ in one byte when archived, which is
// then made the same in the local and the central headers.
std::string TwoOfOneName(const Book& book, const std::string& path) {
  Members members = book.Parts();
  // The placeholder is as long as the real name, so patching it moves nothing and the archive's
  // offsets and lengths stay right. The checksums cover the members' data and not their names, so
  // they hold as well.
  members.emplace_back("xl/worksheets/sheet1.xmX", "<worksheet/>");
  WriteZip(path, members);
  std::string bytes = ReadBytes(path);
  // The name is ten bytes long and the "X" is at index 9. The search goes on from the same place:
  // once patched, that place no longer matches, so the next hit is the other header and the loop
  // ends after the last one.
  for (std::size_t at = bytes.find("sheet1.xmX"); at != std::string::npos; at = bytes.find("sheet1.xmX", at)) {
    bytes[at + 9] = 'l';
  }
  return bytes;
}

// `book` with its first sheet replaced by one that inflates to 300 MB of blanks.
std::string Inflating(const Book& book, const std::string& path) {
  // The state of a source that makes its bytes on demand, so the test needs neither 300 MB of
  // memory nor a file of that size. What is stored in the archive is the compressed run of blanks.
  struct Blanks {
    std::size_t left;
  };
  Members members = book.Parts();
  // WriteZip takes whole buffers, so the archive is first written without the sheet. It is then
  // opened again, and the sheet is added from the generating source.
  std::erase_if(members, [](const auto& m) { return m.first == "xl/worksheets/sheet1.xml"; });
  WriteZip(path, members);
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), 0, &error);
  EXPECT_NE(archive, nullptr);
  // 300 << 20 is 314,572,800 bytes, above the 256 MB that the expected message names. The object
  // has no owner here: libzip asks the callback to free it through ZIP_SOURCE_FREE, so it must not
  // be deleted in this function.
  auto* blanks = new Blanks{std::size_t{300} << 20};
  // The lambda has no captures, since libzip takes a plain function pointer. Its state comes back
  // through the first argument at every call.
  const auto read = [](void* state, void* data, zip_uint64_t length, zip_source_cmd_t cmd) -> zip_int64_t {
    auto* b = static_cast<Blanks*>(state);
    switch (cmd) {
      case ZIP_SOURCE_OPEN: return 0;
      // Hands out at most what libzip asks for and at most what is left. Once nothing is left it
      // returns 0, which libzip takes as the end of the data.
      case ZIP_SOURCE_READ: {
        const std::size_t n = std::min<std::size_t>(length, b->left);
        std::memset(data, ' ', n);
        b->left -= n;
        return static_cast<zip_int64_t>(n);
      }
      case ZIP_SOURCE_CLOSE: return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        // zip_stat_init marks no field as valid, so the size is not announced beforehand and
        // libzip has to read until the end. The value returned is the size of the structure filled
        // in, as the source protocol wants.
        zip_stat_init(st);
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_FREE: delete b; return 0;
      case ZIP_SOURCE_SUPPORTS:
        // Tells libzip which commands the callback answers; the list ends with -1. Seeking is not
        // in it, so the data is read in sequence.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
      default: return 0;
    }
  };
  zip_source_t* source = zip_source_function(archive, read, blanks);
  EXPECT_GE(zip_file_add(archive, "xl/worksheets/sheet1.xml", source, 0), 0);
  // The callback is run for its data here, while the archive is written. Only after this does the
  // file on disk hold the sheet.
  EXPECT_EQ(zip_close(archive), 0);
  return ReadBytes(path);
}

using Xlsx = AccountSetTest;

TEST_F(Xlsx, ChangesOnlyOurCellsAndKeepsEveryOtherByte) {
  // Formats, widths, merged cells, another formula and a second sheet with a name that needs quotes.
  const std::string b3 = "<c r=\"B3\" s=\"1\" t=\"e\"><f>WLJE(1001,DQYE)</f><v>#NAME?</v></c>";
  // The prefix and the lower case are both undone before the call is read: the trace below has
  // =WLSL(1001,DQYE).
  const std::string b4 = "<c r=\"B4\" s=\"1\" t=\"e\"><f>_xludf.wlsl(1001,dqye)</f><v>#NAME?</v></c>";
  // One argument is too few, so this cell fails by design. It covers what an error looks like in
  // the copy and how it spreads to B6, which sums B3:B5.
  const std::string b5 = "<c r=\"B5\" s=\"1\"><f>WLJE(DQYE)</f><v>0</v></c>";
  const std::string a1 = "<c r=\"A1\" t=\"e\"><f>WLPZJE(1001,DFFS)</f><v>#NAME?</v></c>";
  // Some rows are parted by "\r\n" and others by nothing. The copy is compared byte for byte, so a
  // rewrite that tidied the blanks or the order of attributes would fail.
  const std::string first = Sheet(
      "<row r=\"1\" spans=\"1:3\"><c r=\"A1\" s=\"0\" t=\"s\"><v>0</v></c></row>\r\n"
      "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>1</v></c>" +
          b3 +
          "</row>\r\n"
          "<row r=\"4\">" +
          b4 + "</row><row r=\"5\">" + b5 +
          "</row>\r\n"
          "<row r=\"6\"><c r=\"B6\" s=\"1\"><f>SUM(B3:B5)</f><v>0</v></c></row>",
      "<dimension ref=\"A1:C6\"/><cols><col min=\"1\" max=\"1\" width=\"25.5\" customWidth=\"1\"/></cols>",
      "<mergeCells count=\"1\"><mergeCell ref=\"A1:C1\"/></mergeCells>");
  // C1 has a formula of its own, without a stored value. It neither calls a family nor reads a
  // cell that does, so it must come through untouched and must not appear in the trace.
  const std::string second =
      Sheet("<row r=\"1\">" + a1 + "<c r=\"B1\"><v>7</v></c><c r=\"C1\"><f>SUM(1,2)</f></c></row>");
  Book book;
  book.sheets = {{"物料报表", first}, {"Other Sheet", second}};
  book.sharedStrings = std::string("<sst xmlns=\"") + kMain +
                       "\" count=\"2\" uniqueCount=\"2\"><si><t>物料收发存</t></si>"
                       "<si><r><rPr><b/></rPr><t>余额</t></r></si></sst>";
  // An entry without "i" is on the sheet of the one before it.
  book.calcChain = std::string("<calcChain xmlns=\"") + kMain +
                   "\"><c r=\"B3\" i=\"1\"/><c r=\"B4\"/><c r=\"B5\"/><c r=\"B6\"/><c r=\"A1\" i=\"2\"/><c r=\"C1\"/>"
                   "</calcChain>";
  // Kept unchanged, since it is both what is written to the report and the start of what the copy
  // is expected to be.
  const Members parts = book.Parts();
  const std::string report = dir_.File("report.xlsx"), out = dir_.File("filled.xlsx"), trace = dir_.File("t.txt");
  WriteZip(report, parts);
  const ProgramResult r = RunProgram({"calc", "--db", db_, report, "--out", out, "--trace", trace});
  // A formula that fails gives exit code 1, and the copy is still written with the other values.
  // Exit code 2, in the tests below, means that the report was refused.
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out, "");
  // B6 reads our cells, so it is calculated too, and fails with the cell it reads.
  EXPECT_EQ(r.err, "vornix calc: 物料报表!B5: 错误的参数个数\nvornix calc: 物料报表!B6: depends on 物料报表!B5 (错误的参数个数)\n");
  // Sheets in tab order and cells in sheet order. 'Other Sheet'!C1 is absent because that formula
  // stays the spreadsheet's own.
  const std::vector<std::pair<std::string, std::string>> traced = {{"物料报表!B3", "=WLJE(1001,DQYE)"},
                                                                   {"物料报表!B4", "=WLSL(1001,DQYE)"},
                                                                   {"物料报表!B5", "=WLJE(DQYE)"},
                                                                   {"物料报表!B6", "=SUM(B3:B5)"},
                                                                   {"'Other Sheet'!A1", "=WLPZJE(1001,DFFS)"}};
  EXPECT_EQ(TracedFormulas(ReadFile(trace)), traced);

  // Takes the text by value and changes its first match. A `from` that is not there makes
  // string::replace throw, so an expectation that has drifted from the input cannot pass
  // unnoticed.
  const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  std::map<std::string, std::string> expected(parts.begin(), parts.end());
  // The reference stays good while other members are looked up and changed, since a std::map does
  // not move its entries.
  std::string& sheet1 = expected["xl/worksheets/sheet1.xml"];
  // The style stays and the formula goes. The attribute t="e" goes too, because it belonged to the
  // old #NAME? value and would have a reader take 350.75 for an error.
  sheet1 = replaced(sheet1, b3, "<c r=\"B3\" s=\"1\"><v>350.75</v></c>");
  sheet1 = replaced(sheet1, b4, "<c r=\"B4\" s=\"1\"><v>35</v></c>");
  // An error is written as an inline string, so the shared strings need no new entry and that
  // member keeps its bytes. The style is kept here as well.
  sheet1 = replaced(sheet1, b5, "<c r=\"B5\" s=\"1\" t=\"inlineStr\"><is><t>#ERROR: 错误的参数个数</t></is></c>");
  sheet1 = replaced(sheet1, "<c r=\"B6\" s=\"1\"><f>SUM(B3:B5)</f><v>0</v></c>",
                    "<c r=\"B6\" s=\"1\" t=\"inlineStr\"><is><t>#ERROR: depends on 物料报表!B5 (错误的参数个数)</t></is></c>");
  expected["xl/worksheets/sheet2.xml"] = replaced(second, a1, "<c r=\"A1\"><v>-30</v></c>");
  // The other formula stays in the chain, saying its sheet now that the entry before it is gone.
  expected["xl/calcChain.xml"] = std::string("<calcChain xmlns=\"") + kMain + "\"><c i=\"2\" r=\"C1\"/></calcChain>";
  // A spreadsheet that opens the copy calculates again what reads our cells.
  expected["xl/workbook.xml"] = replaced(expected["xl/workbook.xml"], "<calcPr calcId=\"191029\"/>",
                                         "<calcPr calcId=\"191029\" fullCalcOnLoad=\"1\"/>");
  // The archive's members are those of the report: the same names, and every byte the same but our cells'.
  EXPECT_EQ(ReadZip(out), expected);

  // With --encoding gbk the sheet is named in GBK too.
  const ProgramResult gbk = RunProgram({"--encoding", "gbk", "calc", "--db", db_, report, "--out", out});
  // The encoding changes what is printed and not what is written: the messages are the same two in
  // GBK bytes, and the copy is equal to the one from the run before.
  EXPECT_EQ(gbk.exitCode, 1);
  EXPECT_EQ(
      gbk.err,
      "vornix calc: \xce\xef\xc1\xcf\xb1\xa8\xb1\xed!B5: \xb4\xed\xce\xf3\xb5\xc4\xb2\xce\xca\xfd\xb8\xf6\xca\xfd\n"
      "vornix calc: \xce\xef\xc1\xcf\xb1\xa8\xb1\xed!B6: depends on \xce\xef\xc1\xcf\xb1\xa8\xb1\xed!B5 "
      "(\xb4\xed\xce\xf3\xb5\xc4\xb2\xce\xca\xfd\xb8\xf6\xca\xfd)\n");
  EXPECT_EQ(ReadZip(out), expected);
}

TEST_F(Xlsx, DropsACalculationChainLeftEmptyWithItsRelationshipAndContentType) {
  Book book;
  book.sheets = {{"demo", Sheet("<row r=\"1\"><c r=\"A1\"><f>WLJE(1001,DQYE)</f><v>0</v></c></row>")}};
  // The only entry is for a cell whose formula is replaced by a value, so nothing is left to list.
  // The part, its relationship and its content type have to go together, or the copy would name a
  // member that it lacks.
  book.calcChain = std::string("<calcChain xmlns=\"") + kMain + "\"><c r=\"A1\" i=\"1\"/></calcChain>";
  const Members parts = book.Parts();
  const std::string report = dir_.File("report.xlsx"), out = dir_.File("filled.xlsx");
  WriteZip(report, parts);
  const ProgramResult r = RunProgram({"calc", "--db", db_, report, "--out", out});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::map<std::string, std::string> expected(parts.begin(), parts.end());
  expected.erase("xl/calcChain.xml");
  // The two elements are spelled as Book::Parts() writes them. The ASSERT in the loop reports a
  // spelling that no longer matches, before erase would be called with a position that does not
  // exist.
  for (auto [member, element] : std::vector<std::pair<std::string, std::string>>{
           {"[Content_Types].xml",
            "<Override PartName=\"/xl/calcChain.xml\" ContentType=\"application/vnd.openxmlformats-officedocument."
            "spreadsheetml.calcChain+xml\"/>"},
           {"xl/_rels/workbook.xml.rels", "<Relationship Id=\"rIdC\" Type=\"" + std::string(kRelationships) +
                                              "/calcChain\" Target=\"calcChain.xml\"/>"}}) {
    std::string& text = expected[member];
    ASSERT_NE(text.find(element), std::string::npos) << member;
    text.erase(text.find(element), element.size());
  }
  expected["xl/worksheets/sheet1.xml"] = Sheet("<row r=\"1\"><c r=\"A1\"><v>350.75</v></c></row>");
  std::string& workbook = expected["xl/workbook.xml"];
  // 25 is the length of the element searched for. The flag is expected here too, although this
  // workbook has no other formula.
  workbook.replace(workbook.find("<calcPr calcId=\"191029\"/>"), 25, "<calcPr calcId=\"191029\" fullCalcOnLoad=\"1\"/>");
  EXPECT_EQ(ReadZip(out), expected);
}

TEST_F(Xlsx, ReadsEachFormulaAsTheLibraryTakesIt) {
  struct Case {
    const char* what;
    std::string rows;  // of the sheet "S"
    // Compared in full, so a cell that should not be traced fails the case as well as one that is
    // missing.
    std::vector<std::pair<std::string, std::string>> traced;
    // Empty for the formulas that use WLMC: there the case is about the text the program takes,
    // and the value is left unchecked.
    std::vector<std::string> filled;  // elements the filled sheet holds
  };
  // Upper-casing the GBK bytes one at a time would turn 61 into 41 and so make another character
  // of it. The case shows that a character of two bytes is passed over whole.
  const std::string kNotGbkSafe = "乤";  // GBK 81 61: its trail byte is an "a"
  // The expected texts are those after the prefix is dropped, the names are upper-cased and a
  // shared formula is moved. In the case with si="4" only the row changes: B1 is in the master's
  // row and keeps 1:1, while A2 and B2 are one row down and get 2:2, which selects other codes and
  // gives 7 in place of 350.75.
  const Case cases[] = {
      {"lower case, as LibreOffice stores a name it does not know",
       "<row r=\"1\"><c r=\"A1\"><f>wlje(1001,dqye)</f></c></row>",
       {{"S!A1", "=WLJE(1001,DQYE)"}},
       {"<c r=\"A1\"><v>350.75</v></c>"}},
      {"Excel's prefix of an unknown function",
       "<row r=\"1\"><c r=\"A1\"><f>_xludf.WLSL(1001,DQYE)</f></c></row>",
       {{"S!A1", "=WLSL(1001,DQYE)"}},
       {"<c r=\"A1\"><v>35</v></c>"}},
      {"a constant keeps its case",
       "<row r=\"1\"><c r=\"A1\"><f>wlje(1001,dqye,wlmc='ab')</f></c></row>",
       {{"S!A1", "=WLJE(1001,DQYE,WLMC='ab')"}},
       {}},
      {"a GBK trail byte is no letter to upper-case",
       "<row r=\"1\"><c r=\"A1\"><f>wlje(1001,dqye,wlmc=" + kNotGbkSafe + ")</f></c></row>",
       {{"S!A1", "=WLJE(1001,DQYE,WLMC=" + kNotGbkSafe + ")"}},
       {}},
      {"a shared formula's follower takes its master's text",
       "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A2\" si=\"0\">WLJE(1001,DQYE)</f><v>0</v></c></row>"
       "<row r=\"2\"><c r=\"A2\"><f t=\"shared\" si=\"0\"/><v>0</v></c></row>",
       {{"S!A1", "=WLJE(1001,DQYE)"}, {"S!A2", "=WLJE(1001,DQYE)"}},
       {"<c r=\"A1\"><v>350.75</v></c>", "<c r=\"A2\"><v>350.75</v></c>"}},
      // A spreadsheet reads the code range 1:1 as a row and shows the follower one row down with 2:2.
      {"a shared formula's follower has what reads as a reference moved",
       "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:B2\" si=\"4\">WLJE(1:1,DQYE)</f></c>"
       "<c r=\"B1\"><f t=\"shared\" si=\"4\"/></c></row>"
       "<row r=\"2\"><c r=\"A2\"><f t=\"shared\" si=\"4\"/></c><c r=\"B2\"><f t=\"shared\" si=\"4\"/></c></row>",
       {{"S!A1", "=WLJE(1:1,DQYE)"},
        {"S!B1", "=WLJE(1:1,DQYE)"},
        {"S!A2", "=WLJE(2:2,DQYE)"},
        {"S!B2", "=WLJE(2:2,DQYE)"}},
       {"<c r=\"A1\"><v>350.75</v></c>", "<c r=\"A2\"><v>7</v></c>"}},
      {"an array formula",
       "<row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"A1\">WLJE(1001,DQYE)</f></c></row>",
       {{"S!A1", "=WLJE(1001,DQYE)"}},
       {"<c r=\"A1\"><v>350.75</v></c>"}},
      {"other formulas and a follower of one stay the spreadsheet's",
       "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A2\" si=\"0\">SUM(1,2)</f><v>3</v></c></row>"
       "<row r=\"2\"><c r=\"A2\"><f t=\"shared\" si=\"0\"/><v>3</v></c><c r=\"B2\"><f>WLJE(1001,DQYE)</f></c></row>",
       {{"S!B2", "=WLJE(1001,DQYE)"}},
       {"<c r=\"A1\"><f t=\"shared\" ref=\"A1:A2\" si=\"0\">SUM(1,2)</f><v>3</v></c>",
        "<c r=\"A2\"><f t=\"shared\" si=\"0\"/><v>3</v></c>", "<c r=\"B2\"><v>350.75</v></c>"}},
      {"a text that begins with \"=\", as its author typed it after an apostrophe: calculated as a CSV cell",
       "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>=WLJE(1001,DQYE)</t></is></c>"
       "<c r=\"B1\" t=\"inlineStr\"><is><t>=WLJE(0,0,0101,1001,DQYE)</t></is></c>"
       "<c r=\"C1\" t=\"inlineStr\"><is><t>=SUM(1)</t></is></c></row>",
       {{"S!A1", "=WLJE(1001,DQYE)"}, {"S!B1", "=WLJE(0,0,0101,1001,DQYE)"}},
       {"<c r=\"A1\"><v>350.75</v></c>", "<c r=\"C1\" t=\"inlineStr\"><is><t>=SUM(1)</t></is></c>"}},
      {"a namespace prefix is kept",
       "<row r=\"1\"><x:c xmlns:x=\"" + std::string(kMain) + "\" r=\"A1\"><x:f>WLJE(1001,DQYE)</x:f></x:c></row>",
       {{"S!A1", "=WLJE(1001,DQYE)"}},
       {"<x:c xmlns:x=\"" + std::string(kMain) + "\" r=\"A1\"><x:v>350.75</x:v></x:c>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Book book;
    book.sheets = {{"S", Sheet(c.rows)}};
    const std::string report = dir_.File("report.xlsx"), out = dir_.File("filled.xlsx"), trace = dir_.File("t.txt");
    WriteZip(report, book.Parts());
    const ProgramResult r = RunProgram({"calc", "--db", db_, report, "--out", out, "--trace", trace});
    // Some of the cases have a formula that may fail, which is exit code 1. What is ruled out here
    // is that the workbook itself is refused.
    EXPECT_NE(r.exitCode, 2) << r.err;
    EXPECT_EQ(TracedFormulas(ReadFile(trace)), c.traced);
    // The string is copied out of the temporary map before that is destroyed, so it must not
    // become a reference.
    const std::string filled = ReadZip(out)["xl/worksheets/sheet1.xml"];
    for (const std::string& element : c.filled)
      EXPECT_NE(filled.find(element), std::string::npos) << element << "\n" << filled;
  }
}

// A sheet is read a row at a time: what each row holds reads as in the whole sheet, and a sheet whose rows are
// not found so is read whole.
TEST_F(Xlsx, ReadsEachRowAsTheWholeSheetReadsIt) {
  struct Case {
    const char* what;
    // The whole sheet and not just its rows, since some cases need their own root element, a
    // document type or a second sheetData.
    std::string sheet;
    std::vector<std::pair<std::string, std::string>> traced;
    std::vector<std::string> filled;  // elements the filled sheet holds
  };
  // Declares a prefix for the main namespace, so that <x:row> means the same as <row>. The filled
  // cells are expected to keep whichever form the sheet used.
  const std::string x = "xmlns:x=\"" + std::string(kMain) + "\"";
  // Where a formula is more than one call, the call's value takes its place and the result is
  // stored beside it. With 350.75 for the call, "<1" gives a boolean cell with 0 and "&gt;0" one
  // with 1; adding A1, which is 5, gives 355.75. The commented-out row 9 has a formula like the
  // others and must be neither traced nor changed.
  const Case cases[] = {
      {"entities and character references",
       Sheet("<row r=\"1\"><c r=\"A1\"><f>WLJE(1001,DQYE)&gt;0</f></c><c r=\"B1\"><f>&#87;LJE(1001,DQ&#x59;E)</f></c></row>"),
       {{"S!A1", "=WLJE(1001,DQYE)>0"}, {"S!B1", "=WLJE(1001,DQYE)"}},
       {"<c r=\"A1\" t=\"b\"><f>350.75&gt;0</f><v>1</v></c>", "<c r=\"B1\"><v>350.75</v></c>"}},
      {"a CDATA section that holds a \"<\", and a row after it",
       Sheet("<row r=\"1\"><c r=\"A1\"><f><![CDATA[WLJE(1001,DQYE)<1]]></f></c></row>"
             "<row r=\"2\"><c r=\"A2\"><f>WLSL(1001,DQYE)</f></c></row>"),
       {{"S!A1", "=WLJE(1001,DQYE)<1"}, {"S!A2", "=WLSL(1001,DQYE)"}},
       {"<c r=\"A1\" t=\"b\"><f>350.75&lt;1</f><v>0</v></c>", "<c r=\"A2\"><v>35</v></c>"}},
      {"a prefixed row beside a plain one",
       Sheet("<x:row " + x + " r=\"1\"><x:c r=\"A1\"><x:f>WLJE(1001,DQYE)</x:f></x:c></x:row>"
             "<row r=\"2\"><c r=\"A2\"><f>WLSL(1001,DQYE)</f></c></row>"),
       {{"S!A1", "=WLJE(1001,DQYE)"}, {"S!A2", "=WLSL(1001,DQYE)"}},
       {"<x:c r=\"A1\"><x:v>350.75</x:v></x:c>", "<c r=\"A2\"><v>35</v></c>"}},
      {"every element prefixed",
       "<?xml version=\"1.0\"?>\n<x:worksheet " + x + "><x:sheetData><x:row r=\"1\"><x:c r=\"A1\" t=\"e\">"
       "<x:f>WLJE(1001,DQYE)</x:f><x:v>#NAME?</x:v></x:c></x:row></x:sheetData></x:worksheet>",
       {{"S!A1", "=WLJE(1001,DQYE)"}},
       {"<x:row r=\"1\"><x:c r=\"A1\"><x:v>350.75</x:v></x:c></x:row>"}},
      {"an inline string of rich-text runs typed after an apostrophe",
       Sheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><r><t>=WLJE(</t></r><r><rPr><b/></rPr><t>1001,DQYE)</t></r>"
             "</is></c></row>"),
       {{"S!A1", "=WLJE(1001,DQYE)"}},
       {"<c r=\"A1\"><v>350.75</v></c>"}},
      {"a shared formula over three rows, its attributes in any order",
       Sheet("<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A3\" si=\"7\">WLJE(1:1,DQYE)</f><v>0</v></c></row>"
             "<row r=\"2\"><c r=\"A2\"><f t=\"shared\" si=\"7\"/><v>0</v></c></row>"
             "<row r=\"3\"><c r=\"A3\"><f si=\"7\" t=\"shared\"></f></c></row>"),
       {{"S!A1", "=WLJE(1:1,DQYE)"}, {"S!A2", "=WLJE(2:2,DQYE)"}, {"S!A3", "=WLJE(3:3,DQYE)"}},
       {"<c r=\"A1\"><v>350.75</v></c>", "<c r=\"A2\"><v>7</v></c>"}},
      {"self-closing rows and cells around a formula",
       Sheet("<row r=\"1\"/><row r=\"2\" spans=\"1:3\"><c r=\"A2\" s=\"1\"/><c r=\"B2\"><f>WLJE(1001,DQYE)</f></c>"
             "<c r=\"C2\"/></row><row r=\"3\"></row>"),
       {{"S!B2", "=WLJE(1001,DQYE)"}},
       {"<row r=\"1\"/><row r=\"2\" spans=\"1:3\"><c r=\"A2\" s=\"1\"/><c r=\"B2\"><v>350.75</v></c><c r=\"C2\"/></row>"
        "<row r=\"3\"></row>"}},
      {"a cell's attributes in any order, in single quotes",
       Sheet("<row r=\"1\"><c t=\"e\" s=\"1\" r=\"B1\"><f>WLJE(1001,DQYE)</f><v>#NAME?</v></c>"
             "<c s='1' r='C1' t='str'><f>WLSL(1001,DQYE)&amp;\"x\"</f><v>x</v></c></row>"),
       {{"S!B1", "=WLJE(1001,DQYE)"}, {"S!C1", "=WLSL(1001,DQYE)&\"x\""}},
       {"<c s=\"1\" r=\"B1\"><v>350.75</v></c>", "<c s='1' r='C1' t=\"str\"><f>35&amp;\"x\"</f><v>35x</v></c>"}},
      {"Chinese texts in a value and in a constant",
       Sheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>钢材</t></is></c>"
             "<c r=\"B1\"><f>IF(A1=\"钢材\",WLJE(1001,DQYE),0)</f></c><c r=\"C1\"><f>A1&amp;WLJE(1001,DQYE)</f></c></row>"),
       {{"S!B1", "=IF(A1=\"钢材\",WLJE(1001,DQYE),0)"}, {"S!C1", "=A1&WLJE(1001,DQYE)"}},
       {"<c r=\"B1\"><f>IF(A1=\"钢材\",350.75,0)</f><v>350.75</v></c>",
        "<c r=\"C1\" t=\"str\"><f>A1&amp;350.75</f><v>钢材350.75</v></c>"}},
      {"a row in a comment or a processing instruction is none",
       Sheet("<!-- <row r=\"9\"><c r=\"A9\"><f>WLJE(1001,DQYE)</f></c></row> --><?pi <row>?>"
             "<row r=\"1\"><!-- </row> --><c r=\"A1\"><v>5</v></c></row>\r\n"
             "<row r=\"2\"><c r=\"B2\"><f>WLJE(1001,DQYE)+A1</f></c></row>"),
       {{"S!B2", "=WLJE(1001,DQYE)+A1"}},
       {"<!-- <row r=\"9\"><c r=\"A9\"><f>WLJE(1001,DQYE)</f></c></row> -->",
        "<c r=\"B2\"><f>350.75+A1</f><v>355.75</v></c>"}},
      {"a \">\" and a tag in attribute values",
       Sheet("<row r=\"1\" x=\"a>b\"><c r=\"A1\" y=\"<row>\"><f>WLJE(1001,DQYE)</f></c></row>"),
       {{"S!A1", "=WLJE(1001,DQYE)"}},
       {"<row r=\"1\" x=\"a>b\"><c r=\"A1\" y=\"<row>\"><v>350.75</v></c></row>"}},
      {"rows and cells without a reference follow the ones before them",
       Sheet("<row><c><f>WLJE(1001,DQYE)</f></c><c><v>3</v></c></row><row><c r=\"B2\"><f>WLJE(1001,DQYE)+B1</f></c></row>"),
       {{"S!A1", "=WLJE(1001,DQYE)"}, {"S!B2", "=WLJE(1001,DQYE)+B1"}},
       {"<row><c><v>350.75</v></c><c><v>3</v></c></row>", "<c r=\"B2\"><f>350.75+B1</f><v>353.75</v></c>"}},
      {"an array formula's cells in the next row",
       Sheet("<row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"A1:B2\">WLJE(1001,DQYE)</f><v>0</v></c><c r=\"B1\"><v>0</v></c>"
             "</row><row r=\"2\"><c r=\"A2\"><v>0</v></c><c r=\"B2\"><v>0</v></c></row>"),
       {{"S!A1", "=WLJE(1001,DQYE)"}},
       {"<row r=\"1\"><c r=\"A1\"><v>350.75</v></c><c r=\"B1\"><v>350.75</v></c></row><row r=\"2\"><c r=\"A2\"><v>350.75</v>"
        "</c><c r=\"B2\"><v>350.75</v></c></row>"}},
      // Read whole: what a walk over the tags does not follow.
      {"a document type declaration",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE worksheet><worksheet xmlns=\"" + std::string(kMain) +
           "\"><sheetData><row r=\"1\"><c r=\"A1\"><f>WLJE(1001,DQYE)</f></c></row></sheetData></worksheet>",
       {{"S!A1", "=WLJE(1001,DQYE)"}},
       {"<c r=\"A1\"><v>350.75</v></c>"}},
      {"an element other than a row among the rows",
       Sheet("<row r=\"1\"><c r=\"A1\"><f>WLJE(1001,DQYE)</f></c></row><other/>"
             "<row r=\"2\"><c r=\"A2\"><f>WLSL(1001,DQYE)</f></c></row>"),
       {{"S!A1", "=WLJE(1001,DQYE)"}, {"S!A2", "=WLSL(1001,DQYE)"}},
       {"<c r=\"A1\"><v>350.75</v></c></row><other/>", "<c r=\"A2\"><v>35</v></c>"}},
      {"only the first sheetData holds the sheet's cells",
       "<?xml version=\"1.0\"?>\n<worksheet xmlns=\"" + std::string(kMain) + "\"><sheetData/><sheetData><row r=\"1\">"
           "<c r=\"A1\"><f>WLJE(1001,DQYE)</f></c></row></sheetData></worksheet>",
       {},
       {"<c r=\"A1\"><f>WLJE(1001,DQYE)</f></c>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Book book;
    book.sheets = {{"S", c.sheet}};
    const std::string report = dir_.File("report.xlsx"), out = dir_.File("filled.xlsx"), trace = dir_.File("t.txt");
    WriteZip(report, book.Parts());
    const ProgramResult r = RunProgram({"calc", "--db", db_, report, "--out", out, "--trace", trace});
    // None of these formulas fails, so any other exit code means that a sheet was read wrongly.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(TracedFormulas(ReadFile(trace)), c.traced);
    const std::string filled = ReadZip(out)["xl/worksheets/sheet1.xml"];
    for (const std::string& element : c.filled)
      EXPECT_NE(filled.find(element), std::string::npos) << element << "\n" << filled;
  }
}

TEST_F(Xlsx, NamesASheetAsAReferenceDoes) {
  // The first two names can stand in a reference as they are. The others need quotes: a blank, a
  // number, a text that looks like a cell, an apostrophe and a hyphen. The apostrophe is escaped
  // for XML here and doubled in the reference, so "It&apos;s" is traced as 'It''s'!B2.
  const std::vector<std::string> names = {"demo", "物料", "My Sheet", "2004", "A1", "It&apos;s", "年-月"};
  Book book;
  for (const std::string& name : names)
    book.sheets.emplace_back(name, Sheet("<row r=\"2\"><c r=\"B2\"><f>WLJE(1001,DQYE)</f></c></row>"));
  const std::string report = dir_.File("report.xlsx"), out = dir_.File("filled.xlsx"), trace = dir_.File("t.txt");
  WriteZip(report, book.Parts());
  const ProgramResult r = RunProgram({"calc", "--db", db_, report, "--out", out, "--trace", trace});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> traced;
  for (const auto& [cell, formula] : TracedFormulas(ReadFile(trace))) traced.push_back(cell);
  EXPECT_EQ(traced, (std::vector<std::string>{"demo!B2", "物料!B2", "'My Sheet'!B2", "'2004'!B2", "'A1'!B2",
                                              "'It''s'!B2", "'年-月'!B2"}));
}

TEST_F(Xlsx, TakesTheHeaderFromTheFirstSheetThatHasOne) {
  Book book;
  // The header's department takes the place of @BMBH@, so the value tells which header was used:
  // 50.25 for 100102 and 350.75 for 1001.
  const std::string cell = "<c r=\"A3\"><f>WLJE(@BMBH@,DQYE)</f></c>";
  // The cover's text begins with "#" as a header line does but is no key with a value. It must
  // neither be refused nor keep the search from going on to the next sheet.
  book.sheets = {{"cover", Sheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>#1 cover</t></is></c></row>")},
                 {"data", Sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row><row r=\"3\">" + cell + "</row>")}};
  book.sharedStrings = std::string("<sst xmlns=\"") + kMain + "\"><si><t>#department=100102</t></si></sst>";
  const std::string report = dir_.File("report.xlsx"), out = dir_.File("filled.xlsx");
  WriteZip(report, book.Parts());
  ProgramResult r = RunProgram({"calc", "--db", db_, report, "--out", out});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(ReadZip(out)["xl/worksheets/sheet2.xml"].find("<c r=\"A3\"><v>50.25</v></c>"), std::string::npos);
  // The option wins; an unknown key is named by its cell.
  r = RunProgram({"calc", "--db", db_, report, "--out", out, "--department", "1001"});
  EXPECT_NE(ReadZip(out)["xl/worksheets/sheet2.xml"].find("<c r=\"A3\"><v>350.75</v></c>"), std::string::npos);
  // The report has to be written again after this change, since the archive on disk still holds
  // the department. The bad text is in the shared strings, yet the message has to name the cell
  // that uses it.
  book.sharedStrings = std::string("<sst xmlns=\"") + kMain + "\"><si><t>#colour=red</t></si></sst>";
  WriteZip(report, book.Parts());
  r = RunProgram({"calc", "--db", db_, report, "--out", out});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find(report + " data!A1: unknown header key 'colour'"), std::string::npos) << r.err;
}

TEST_F(Xlsx, RefusesADamagedWorkbookAndWritesNothing) {
  Book good;
  // The faults below are put into the second sheet, so the messages show that the right member is
  // named and not simply the first.
  good.sheets = {{"demo", Sheet("<row r=\"1\"><c r=\"A1\"><f>WLJE(1001,DQYE)</f></c></row>")}, {"Other", Sheet("")}};
  const std::string whole = dir_.File("whole.xlsx");
  WriteZip(whole, good.Parts());
  const std::string bytes = ReadFile(whole);
  Book unparsable = good;
  // The offset 29 in the message counts from the start of the member: <worksheet> is 11 bytes,
  // <sheetData> 11 and <row> 5, which makes 27, and the "</" of the wrong end tag takes two more.
  unparsable.sheets[1].second = "<worksheet><sheetData><row></sheetData></worksheet>";
  Book missing = good;
  // The workbook still lists "Other", so the program has a name to report for the member that it
  // does not find.
  missing.leaveOut = {"xl/worksheets/sheet2.xml"};
  // A row that does not parse among rows that do, and the text around the rows: named as in the whole sheet.
  Book badRow = good;
  // The assignment gives back the stored string, so the reference is to the sheet inside badRow.
  // It is good as long as badRow's list of sheets is not changed.
  const std::string& row = badRow.sheets[1].second =
      Sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\"><v>2</v></row><row r=\"3\"/>");
  // The cell A2 is not closed, so the first </row> after it is the end tag that does not match.
  // Adding 2 skips the "</", as the parser reports the place of the tag's name. The offset must
  // count from the start of the sheet and not from that of the row.
  const std::size_t rowFault = row.find("</row>", row.find("\"A2\"")) + 2;
  Book badRest = good;
  const std::string& rest = badRest.sheets[1].second = Sheet(
      "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", "", "<mergeCells><mergeCell ref=\"A1:B1\"></mergeCells>");
  // The inner mergeCell is not closed, so the parser stops at the end tag of mergeCells. The rows
  // before it parse, which puts the fault in the text around them.
  const std::size_t restFault = rest.find("</mergeCells>") + 2;
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  };
  // Goes through a file because libzip writes archives to a path here. Each call writes over the
  // same file, which is fine since the bytes are already read back when it returns.
  const auto archived = [this](const Book& book) {
    const std::string path = dir_.File("made.xlsx");
    WriteZip(path, book.Parts());
    return ReadFile(path);
  };
  // Half of the archive is enough for the first case: a zip's directory is at its end, so the cut
  // takes it away. The texts are compared as the start of the message, so some stop before its
  // end.
  const Case cases[] = {
      {"truncated archive", bytes.substr(0, bytes.size() / 2),
       "the workbook's archive cannot be read (Not a zip archive): the file is damaged or not a workbook"},
      {"no archive at all", "a,b\n", "the workbook's archive cannot be read (Not a zip archive)"},
      {"sheet XML that does not parse", archived(unparsable),
       "xl/worksheets/sheet2.xml is not well-formed XML: Start-end tags mismatch at offset 29"},
      {"a row that does not parse", archived(badRow),
       "xl/worksheets/sheet2.xml is not well-formed XML: Start-end tags mismatch at offset " + std::to_string(rowFault)},
      {"the text around the rows that does not parse", archived(badRest),
       "xl/worksheets/sheet2.xml is not well-formed XML: Start-end tags mismatch at offset " + std::to_string(restFault)},
      {"a sheet missing", archived(missing),
       "the workbook names the sheet 'Other' (xl/worksheets/sheet2.xml), which the archive lacks"},
      {"an Excel 97-2003 workbook", CompoundFile("Workbook"),
       "an Excel 97-2003 workbook (.xls), which this program does not read: save it as .xlsx"},
      {"a workbook with a password", CompoundFile("EncryptedPackage"),
       "a password-protected workbook, which this program cannot open: remove the password (save it without "
       "one) and calculate that copy"},
      {"an OpenDocument spreadsheet", OpenDocument(dir_.File("made.ods")),
       "an OpenDocument spreadsheet (.ods), which this program does not read: save it as .xlsx"},
      {"two members of one name", TwoOfOneName(good, dir_.File("two.xlsx")),
       "the archive holds two members named xl/worksheets/sheet1.xml: it is damaged, or made so that readers "
       "differ on what it holds; save the workbook again"},
      {"a sheet that inflates past any report", Inflating(good, dir_.File("big.xlsx")),
       "xl/worksheets/sheet1.xml inflates to more than 256 MB, more than any report holds: the file is damaged "
       "or not a report"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string report = dir_.File("report.xlsx"), out = dir_.File("filled.xlsx");
    // Each case gets the name report.xlsx, whatever its bytes are, so the .xls and .ods cases show
    // that the content decides and not the extension.
    WriteFile(report, c.bytes);
    const ProgramResult r = RunProgram({"calc", "--db", db_, report, "--out", out});
    EXPECT_EQ(r.exitCode, 2);
    // rfind with position 0 can match at the very start alone, so this asks whether the message
    // begins with the expected text.
    EXPECT_EQ(r.err.rfind("vornix calc: " + report + ": " + c.message, 0), 0u) << r.err;
    // The output name is the same for all cases and nothing removes it between them, so a copy
    // written by one case would fail the later ones too.
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

TEST_F(Xlsx, WantsAWorkbookOutForAWorkbookAndNoneForCsv) {
  Book book;
  book.sheets = {{"demo", Sheet("<row r=\"1\"><c r=\"A1\"><f>WLJE(1001,DQYE)</f></c></row>")}};
  const std::string report = dir_.File("report.xlsx"), csv = dir_.File("report.csv");
  WriteZip(report, book.Parts());
  WriteFile(csv, "=WLJE(1001,DQYE)\n");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string err;
  };
  // Here the whole of stderr is compared. The kind of the report decides which --out is accepted,
  // and both mismatches are refused with exit code 2 and nothing on stdout.
  const Case cases[] = {
      {"no --out",
       {report},
       "vornix calc: " + report + " is a workbook: give --out FILE.xlsx for the calculated copy\n"},
      {"CSV --out",
       {report, "--out", dir_.File("t.csv")},
       "vornix calc: " + report + " is a workbook: give --out FILE.xlsx for the calculated copy ('" +
           dir_.File("t.csv") + "' is no .xlsx or .xlsm file)\n"},
      {"a workbook --out for CSV",
       {csv, "--out", dir_.File("t.xlsx")},
       "vornix calc: --out '" + dir_.File("t.xlsx") + "' names a workbook, but " + csv +
           " is a CSV report: its table is written as CSV\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"calc", "--db", db_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult r = RunProgram(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

// ---- The example report through a real spreadsheet program ----

std::string OnPath(const std::string& program) {
  // Without a PATH the list is empty. The loop then runs once, tries "/" + program, and the
  // function returns an empty string when that is not there.
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "";
  // The "<=" lets the entry after a last colon be looked at, and an empty list once. For
  // "/usr/bin:/bin", 13 characters long, the entries start at 0 and 9; the next start would be 14,
  // past the size, and the loop ends.
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t colon = dirs.find(':', start);
    if (colon == std::string::npos) colon = dirs.size();
    const std::string candidate = dirs.substr(start, colon - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = colon + 1;
  }
  return "";
}

// Runs `args` (the program first) with its outputs into `log`; its exit code, -1 when it did not end normally.
int RunTool(const std::vector<std::string>& args, const std::string& log) {
  // posix_spawn wants pointers to char that are not const, so the arguments are copied. The
  // pointers go into `all`, which must not be changed after they are taken.
  std::vector<std::string> all = args;
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  // The argument list has no count, and the null pointer ends it.
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // An empty standard input keeps a tool that asks a question from waiting on the terminal of
  // whoever runs the tests.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The actions run in the order they were added, so this must follow the one that opens the log.
  // Standard error then shares the log with standard output; the other way round it would still
  // point to the old output.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so args[0] has to be a path, as OnPath returns it. After a
  // failed start the child's id is not defined, and 0 is handed on in its place.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  return WaitForProgram(pid);
}


// A number argument as a spreadsheet keeps it: without its leading zeros ("(0,0,0101," -> "(0,0,101,"), as it
// reads every number of a formula as a value and writes the value back.
std::string AsASpreadsheetKeepsIt(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] != '(' && text[i] != ',') continue;
    std::size_t end = i + 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // A run of digits counts when it is the whole argument, with "," or ")" right after it. In
    // "(1:1," or "(2.5," the run ends at another character, so the text is copied as it stands.
    if (end == i + 1 || end >= text.size() || (text[end] != ',' && text[end] != ')')) continue;
    // At least one digit stays: "000" becomes "0", and "0101" becomes "101".
    std::size_t first = i + 1;
    while (first + 1 < end && text[first] == '0') ++first;
    out += text.substr(first, end - first);
    // Goes to the last digit, so that the loop's own step lands on the delimiter. That comma may
    // itself begin the next number, as in "(0,0,0101,", and has to be looked at again.
    i = end - 1;
  }
  return out;
}

TEST_F(Xlsx, TheExampleReportSavedByASpreadsheetComesBackWithTheValuesOfItsCsv) {
  const std::string soffice = OnPath("soffice");
  if (soffice.empty()) GTEST_SKIP() << "soffice (libreoffice-calc-nogui) is not installed";
  const std::string demo = dir_.File("demo.db");
  ASSERT_EQ(RunProgram({"demo", "--db", demo}).exitCode, 0);
  // A user profile in the test's folder, so that LibreOffice neither reads nor changes the
  // settings of the person who runs the tests, and does not hand the work to an instance already
  // open.
  const std::string profile = "-env:UserInstallation=file://" + dir_.File("lo");
  const std::string csv = dir_.File("demo.csv");
  // Copied under the name demo.csv: the converted book is demo.xlsx and its sheet "demo", on which
  // the expected cell names below rely.
  WriteFile(csv, ReadFile(VORNIX_SOURCE_DIR "/demo/demo_report.csv"));
  struct Case {
    const char* what;
    const char* filter;  // comma-separated, double quotes, UTF-8 (76), from line 1
    bool formulas;       // a cell "=..." becomes the spreadsheet's formula, else a text
  };
  const Case cases[] = {
      {"formulas", "CSV:44,34,76,1", true},
      {"formulas kept as texts", "CSV:44,34,76,1,,0,false,true,false,false,false,false,false", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder for each case, since LibreOffice names its output after the input and the second
    // conversion would write over the first.
    const std::string out = dir_.File(c.formulas ? "formulas" : "texts"), book = out + "/demo.xlsx",
                      filled = out + "/filled.xlsx";
    ASSERT_EQ(RunTool({soffice, profile, "--headless", std::string("--infilter=") + c.filter, "--convert-to", "xlsx",
                       "--outdir", out, csv},
                      dir_.File("lo.log")),
              0)
        << ReadFile(dir_.File("lo.log"));
    const std::string trace = out + "/trace.txt";
    const ProgramResult r = RunProgram({"calc", "--db", demo, book, "--out", filled, "--trace", trace});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The same report as the spreadsheet keeps it, calculated as CSV: a formula of the spreadsheet's has lost
    // its codes' leading zeros, a text has not.
    const std::string kept = out + "/kept.csv", expected = out + "/expected.csv";
    // What the program reads from the book is compared with its reading of a CSV, so the CSV first
    // has to lose the zeros that the spreadsheet lost. In the case with texts nothing was lost and
    // the file is used as it is.
    WriteFile(kept, c.formulas ? AsASpreadsheetKeepsIt(ReadFile(csv)) : ReadFile(csv));
    ASSERT_EQ(RunProgram({"calc", "--db", demo, kept, "--out", expected}).exitCode, 0);
    // Every formula cell is one of ours, read as the CSV holds it (LibreOffice stores the names in lower case).
    const auto keptRows = ParseCsv(ReadFile(kept));
    std::vector<std::pair<std::string, std::string>> formulas;
    for (std::size_t row = 0; row < keptRows.size(); ++row) {
      for (std::size_t column = 0; column < keptRows[row].size(); ++column) {
        const std::string& cell = keptRows[row][column];
        if (cell.empty() || cell[0] != '=') continue;
        // One letter for the column, which holds up to the 26th. The report has 7 columns; a wider
        // one would need names of two letters.
        std::string name(1, static_cast<char>('A' + column));
        formulas.emplace_back("demo!" + name + std::to_string(row + 1), cell);
      }
    }
    EXPECT_EQ(TracedFormulas(ReadFile(trace)), formulas);
    // LibreOffice opens the filled workbook: its header rows are as they were, and its table is the CSV
    // report's.
    ASSERT_EQ(RunTool({soffice, profile, "--headless", "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1",
                       "--outdir", out + "/back", filled},
                      dir_.File("lo.log")),
              0)
        << ReadFile(dir_.File("lo.log"));
    const auto back = ParseCsv(ReadFile(out + "/back/filled.csv"));
    const auto table = ParseCsv(ReadFile(expected));
    // The copy keeps the report's four header lines, while the table written for a CSV report has
    // none. The rows are therefore compared from the fifth one on.
    ASSERT_EQ(back.size(), table.size() + 4);
    const std::vector<std::string> header = {"#unit-kind=12", "#named-unit=集团本部", "#amount-unit=1=元",
                                             "#department=100010"};
    for (std::size_t row = 0; row < header.size(); ++row) {
      // LibreOffice writes each row with as many fields as the widest one, so a header line comes
      // back with six empty fields behind it.
      EXPECT_EQ(back[row], (std::vector<std::string>{header[row], "", "", "", "", "", ""}));
    }
    EXPECT_EQ(std::vector(back.begin() + 4, back.end()), table);
  }
}


// Text for an XML element: "a<b&c" -> "a&lt;b&amp;c".
std::string Escaped(const std::string& text) {
  // Goes character by character, so the "&" of an entity just written is not escaped again. Quotes
  // stay as they are, which is right for an element's text but not for an attribute.
  std::string out;
  for (char c : text) out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
  return out;
}

// A formula cell's text as LibreOffice shows it when it writes the sheet as CSV.
std::vector<std::vector<std::string>> AsLibreOfficeShowsIt(const std::string& soffice, const std::string& book,
                                                           const std::string& dir) {
  const std::string profile = "-env:UserInstallation=file://" + dir + "/lo";
  // EXPECT and not ASSERT, because an ASSERT would need a function that returns nothing.
  EXPECT_EQ(RunTool({soffice, profile, "--headless", "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1",
                     "--outdir", dir + "/back", book},
                    dir + "/lo.log"),
            0)
      << ReadFile(dir + "/lo.log");
  // The output is named after the book, without its extension: filled.xlsx becomes
  // back/filled.csv.
  const std::string name = std::filesystem::path(book).stem().string();
  return ParseCsv(ReadFile(dir + "/back/" + name + ".csv"));
}

// Each formula once in a CSV report and once in a workbook: the same outcome, which is the spreadsheet's
// (LibreOffice, opening the filled workbook, shows the same values). Each calls a family: a workbook's formula
// that neither calls one nor reads a cell that does stays the spreadsheet's own.
TEST_F(Xlsx, EvaluatesEachFormulaAsASpreadsheetInCsvAndInAWorkbook) {
  struct Case {
    std::string formula;
    std::string outcome;  // "value X" or "error X"
  };
  // WLJE(3001,DQYE) is 0 in this account set, as the division by it shows. Adding it brings plain
  // arithmetic into the program without changing the result: 2^-2+(-2)^2 is 0.25 + 4, so 4.25.
  // -2^2 gives 4 because a spreadsheet applies the sign before the power.
  const Case cases[] = {
      {"WLJE(1001,DQYE)/1000", "value 0.35075"},
      {"WLJE(1001,DQYE)+WLSL(1001,DQYE)", "value 385.75"},
      {"-WLJE(1001,DQYE)", "value -350.75"},
      {"ROUND(WLJE(1001,DQYE)/1000,2)", "value 0.35"},
      {"SUM(1,2)+WLJE(1001,DQYE)", "value 353.75"},
      {"IF(WLJE(1001,DQYE)>300,\"high\",\"low\")", "value high"},
      {"MAX(WLPZJE(1001,DFFS),0)+MIN(WLPZJE(1001,DFFS),0)", "value -30"},
      {"ABS(WLPZJE(1001,DFFS))*2", "value 60"},
      {"AVERAGE(1,2,WLSL(1001,DQYE)/35*6)", "value 3"},
      {"2^-2+(-2)^2+WLJE(3001,DQYE)", "value 4.25"},
      {"-2^2+WLJE(3001,DQYE)", "value 4"},
      {"50%*WLSL(1001,DQYE)", "value 17.5"},
      {"ROUND(2.675+WLJE(3001,DQYE),2)", "value 2.68"},
      {"1+2*3-4/2+WLJE(3001,DQYE)", "value 5"},
      {"WLJE(1001,DQYE)=350.75", "value TRUE"},
      {"\"n=\"&WLSL(1001,DQYE)", "value n=35"},
      {"1/WLJE(3001,DQYE)", "error division by zero"},
      {"FOO(WLJE(1001,DQYE))", "error unknown function 'FOO'"},
      {"\"abc\"+WLSL(1001,DQYE)", "error the text 'abc' is not a number"},
  };
  std::string csv, rows;
  std::vector<std::pair<std::string, std::string>> inCsv, inBook;
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const std::string row = std::to_string(k + 1), formula = "=" + cases[k].formula;
    std::string quoted;
    // Inside a quoted CSV field a quote is doubled. In the workbook the same formula is escaped
    // for XML instead, so both reports carry the same text.
    for (char c : formula) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    csv += "case " + row + ",\"" + quoted + "\"\n";
    rows += "<row r=\"" + row + "\"><c r=\"A" + row + "\" t=\"inlineStr\"><is><t>case " + row + "</t></is></c><c r=\"B" +
            row + "\"><f>" + Escaped(cases[k].formula) + "</f><v>0</v></c></row>";
    // The label is in column A and the formula in B, so case 1 is B1 in both. A cell of a workbook
    // is named with its sheet, one of a CSV report without.
    inCsv.emplace_back("B" + row, cases[k].outcome);
    inBook.emplace_back("S!B" + row, cases[k].outcome);
  }
  const std::string report = dir_.File("report.csv"), trace = dir_.File("trace.txt");
  WriteFile(report, csv);
  // Exit code 1 is expected from all three runs of this test, as the last three formulas are meant
  // to fail. The outcomes are compared through the trace.
  EXPECT_EQ(RunProgram({"calc", "--db", db_, report, "--trace", trace}).exitCode, 1);
  EXPECT_EQ(TracedOutcomes(ReadFile(trace)), inCsv);
  Book book;
  book.sheets = {{"S", Sheet(rows)}};
  const std::string workbook = dir_.File("report.xlsx"), filled = dir_.File("filled.xlsx");
  WriteZip(workbook, book.Parts());
  EXPECT_EQ(RunProgram({"calc", "--db", db_, workbook, "--out", filled, "--trace", trace}).exitCode, 1);
  EXPECT_EQ(TracedOutcomes(ReadFile(trace)), inBook);
  const std::string soffice = OnPath("soffice");
  // The two comparisons above have run by now, so without LibreOffice the test still checks the
  // CSV and the workbook against the table.
  if (soffice.empty()) GTEST_SKIP() << "soffice (libreoffice-calc-nogui) is not installed";
  const auto shown = AsLibreOfficeShowsIt(soffice, filled, dir_.File(""));
  ASSERT_EQ(shown.size(), std::size(cases));
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].formula);
    const std::string& outcome = cases[k].outcome;
    // "value " and "error " are both six characters long, so one substr(6) takes off either. A
    // failed cell shows its message behind "#ERROR: ", as in "#ERROR: division by zero".
    const std::string expected =
        outcome.rfind("value ", 0) == 0 ? outcome.substr(6) : "#ERROR: " + outcome.substr(6);
    EXPECT_EQ(shown[k].at(1), expected);
  }
  // The CSV report saved as a workbook by LibreOffice (which stores our families in lower case): the same.
  const std::string profile = "-env:UserInstallation=file://" + dir_.File("lo");
  // The CSV is turned into a book whose sheet bears the file's name, so the cells are expected as
  // report!B1 and so on.
  ASSERT_EQ(RunTool({soffice, profile, "--headless", "--infilter=CSV:44,34,76,1", "--convert-to", "xlsx", "--outdir",
                     dir_.File("saved"), report},
                    dir_.File("lo.log")),
            0)
      << ReadFile(dir_.File("lo.log"));
  EXPECT_EQ(RunProgram({"calc", "--db", db_, dir_.File("saved/report.xlsx"), "--out", filled, "--trace", trace}).exitCode,
            1);
  std::vector<std::pair<std::string, std::string>> inSaved;
  for (const auto& [cell, outcome] : inCsv) inSaved.emplace_back("report!" + cell, outcome);
  EXPECT_EQ(TracedOutcomes(ReadFile(trace)), inSaved);
}

// A formula with a call among other things keeps its formula, each call's value in the call's place; a cell
// that reads ours keeps its own; an array formula's every cell and a defined name get the value.
TEST_F(Xlsx, KeepsAFormulaLiveWithItsCallsValues) {
  // Each cell is one way to meet a call: within arithmetic, through another cell, through a
  // defined name, as an array over D1:D2, and with a negative value behind an operator. F1 has
  // nothing to do with a call and must keep its bytes.
  const std::string rows =
      "<row r=\"1\"><c r=\"A1\" s=\"1\" t=\"e\"><f>WLJE(1001,DQYE)/1000</f><v>#NAME?</v></c>"
      "<c r=\"B1\"><f>A1*2</f><v>0</v></c><c r=\"C1\"><f>Stock</f><v>0</v></c>"
      "<c r=\"D1\"><f t=\"array\" ref=\"D1:D2\">WLPZJE(1001,DFFS)</f><v>0</v></c>"
      "<c r=\"E1\"><f>2*WLPZJE(1001,DFFS)</f><v>0</v></c><c r=\"F1\"><f>SUM(9,1)</f><v>10</v></c></row>"
      "<row r=\"2\"><c r=\"D2\"><v>0</v></c></row>";
  Book book;
  book.sheets = {{"S", Sheet(rows)}};
  Members parts = book.Parts();
  // A defined name that calls a family; and no calcPr, which the copy gets.
  for (auto& [member, bytes] : parts) {
    if (member != "xl/workbook.xml") continue;
    // Puts the defined name where calcPr was, so that the workbook has none. The copy has to get a
    // new calcPr behind the names, with the flag and without a calcId.
    bytes.replace(bytes.find("<calcPr calcId=\"191029\"/>"), 25,
                  "<definedNames><definedName name=\"Stock\">WLSL(1001,DQYE)</definedName></definedNames>");
  }
  const std::string report = dir_.File("report.xlsx"), out = dir_.File("filled.xlsx");
  WriteZip(report, parts);
  const ProgramResult r = RunProgram({"calc", "--db", db_, report, "--out", out});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  auto filled = ReadZip(out);
  const std::string sheet = filled["xl/worksheets/sheet1.xml"];
  // A1 is 350.75/1000 = 0.35075, and B1, which reads it, 0.7015. The -30 in E1 is put in
  // parentheses so that the operator before it still applies to the whole value. D1 and D2 lose
  // the array formula and each hold the value.
  for (const std::string element : {
           "<c r=\"A1\" s=\"1\"><f>350.75/1000</f><v>0.35075</v></c>",
           "<c r=\"B1\"><f>A1*2</f><v>0.7015</v></c>",
           "<c r=\"C1\"><f>Stock</f><v>35</v></c>",
           "<c r=\"D1\"><v>-30</v></c>",
           "<c r=\"D2\"><v>-30</v></c>",
           "<c r=\"E1\"><f>2*(-30)</f><v>-60</v></c>",
           "<c r=\"F1\"><f>SUM(9,1)</f><v>10</v></c>",
       }) {
    EXPECT_NE(sheet.find(element), std::string::npos) << element << "\n" << sheet;
  }
  EXPECT_NE(filled["xl/workbook.xml"].find("<definedNames><definedName name=\"Stock\">35</definedName></definedNames>"
                                           "<calcPr fullCalcOnLoad=\"1\"/></workbook>"),
            std::string::npos)
      << filled["xl/workbook.xml"];
}

// A family stored in lower case lost the case of its constants: the cell is named on stderr and in the trace,
// and --strict fails it (and what reads it).
TEST_F(Xlsx, WarnsOfACallStoredInLowerCaseAndFailsItWithStrict) {
  Book book;
  // B1 is in lower case too but has no constant, so nothing can have been lost and it gets no
  // warning. C1 reads A1 and shows how the failure spreads.
  book.sheets = {{"S", Sheet("<row r=\"1\"><c r=\"A1\"><f>wlje(1001,dqye,wlmc='ab')</f></c>"
                             "<c r=\"B1\"><f>wlje(1001,dqye)</f></c><c r=\"C1\"><f>A1+1</f></c></row>")}};
  const std::string report = dir_.File("report.xlsx"), out = dir_.File("filled.xlsx"), trace = dir_.File("t.txt");
  WriteZip(report, book.Parts());
  const std::string warning =
      "the workbook stores the call wlje in lower case (as a spreadsheet stores a function it does not know), so "
      "the case of its constant 'ab' may be lost: type the formula as text ('=...) to keep it as typed";
  // The account set has no such column: the call fails as well, after the warning.
  const ProgramResult r = RunProgram({"calc", "--db", db_, report, "--out", out, "--trace", trace});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  // Checks how stderr begins: the warning first, then the cell's own failure. The rest of that
  // message is left open.
  EXPECT_EQ(r.err.rfind("vornix calc: S!A1: warning: " + warning + "\nvornix calc: S!A1: no such column", 0), 0u)
      << r.err;
  EXPECT_NE(ReadFile(trace).find("  warning:   " + warning + "\n"), std::string::npos);
  const ProgramResult strict = RunProgram({"calc", "--db", db_, report, "--out", out, "--strict"});
  EXPECT_EQ(strict.exitCode, 1);
  // The exit code is 1 with and without --strict, so the text makes the difference: the warning is
  // now the error itself and takes the place of the missing column. It is the whole of stderr, so
  // B1 is shown to pass.
  EXPECT_EQ(strict.err, "vornix calc: S!A1: " + warning + "\nvornix calc: S!C1: depends on S!A1 (" + warning + ")\n");
}

// A workbook as openpyxl writes it (formulas without cached values, a defined name, a second sheet that
// reads the first): our values are those LibreOffice shows once it opens the filled copy.
TEST_F(Xlsx, AWorkbookWrittenByOpenpyxlComesBackWithTheValuesLibreOfficeShows) {
  const std::string python = "/usr/bin/python3";
  // Asks Python itself whether the module can be imported. A missing interpreter also gives a
  // result other than 0 and leads to the same skip.
  if (RunTool({python, "-c", "import openpyxl"}, dir_.File("py.log")) != 0) {
    GTEST_SKIP() << "openpyxl (python3-openpyxl) is not installed";
  }
  const std::string soffice = OnPath("soffice");
  if (soffice.empty()) GTEST_SKIP() << "soffice (libreoffice-calc-nogui) is not installed";
  const std::string book = dir_.File("made.xlsx"), filled = dir_.File("filled.xlsx");
  // With -c the first argument after the script is sys.argv[1], here the path to save to. The
  // formulas are saved without values, so every value that is shown later was calculated after
  // this step.
  const std::string script =
      "import openpyxl, sys\n"
      "from openpyxl.workbook.defined_name import DefinedName\n"
      "wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'demo'\n"
      "ws['A1'] = '=WLJE(1001,DQYE)/1000'; ws['A2'] = '=WLJE(1001,DQYE)+WLSL(1001,DQYE)'\n"
      "ws['A3'] = '=-WLPZJE(1001,DFFS)'; ws['A4'] = '=ROUND(WLJE(1001,DQYE)/1000,1)'; ws['A5'] = '=Stock*2'\n"
      "ws['A6'] = '=SUM(A1:A5)'\n"
      "other = wb.create_sheet('My Sheet'); other['A1'] = \"=demo!A2-'My Sheet'!A2\"; other['A2'] = 5\n"
      "wb.defined_names.append(DefinedName('Stock', attr_text='WLSL(1001,DQYE)'))\n"
      "wb.save(sys.argv[1])\n";
  ASSERT_EQ(RunTool({python, "-c", script, book}, dir_.File("py.log")), 0) << ReadFile(dir_.File("py.log"));
  const ProgramResult r = RunProgram({"calc", "--db", db_, book, "--out", filled});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto shown = AsLibreOfficeShowsIt(soffice, filled, dir_.File(""));
  // The cells A1 to A6 of the sheet "demo"; the CSV does not contain the second sheet. 0.35075
  // rounded to one place is 0.4, Stock*2 is 35 * 2 = 70, and the sum is 0.35075 + 385.75 + 30 +
  // 0.4 + 70 = 486.50075.
  const std::vector<std::vector<std::string>> expected = {{"0.35075"}, {"385.75"}, {"30"}, {"0.4"}, {"70"},
                                                          {"486.50075"}};
  EXPECT_EQ(shown, expected);
}

}  // namespace
