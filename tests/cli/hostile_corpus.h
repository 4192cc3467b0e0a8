// What a report author may type where a fetch statement holds it: the item expression inside "sum(...)" and the
// object expression inside "and (...)", next to the restrictions on the SAP client and the unit. The attacks try
// to leave those brackets (to read other clients' rows, other tables or the configuration, to write, or to stall
// the server); the legitimate expressions must keep working. Shared by the library's tests and the program's.
//
// This header is compiled with GBK as the execution character set and without it, so every byte from 0x80 up is
// written as an escape (GBK, the character beside it in a comment), and the messages too.
//
// Each expression stands whole as one parameter of a call, in either position: counted byte by byte, as calls
// are split, its brackets never go below 0 and balance at the end; it has no comma outside brackets and no blank
// at either end (the tests check this first).
//
// Not here, on purpose: expressions that name the client column (JTDM) choose the client themselves, by design;
// subqueries over the material tables themselves read another client's rows in a way no host can stop, and JTDM
// allows that by design too.
#pragma once

#include <string>
#include <string_view>

namespace corpus {

// The library's refusals: of the object expression, and of the item expression.
inline constexpr char kConditionRefused[] =
    "\xB4\xED\xCE\xF3\xB5\xC4\xC8\xA1\xCA\xFD\xCC\xF5\xBC\xFE";  // 错误的取数条件
inline constexpr char kItemRefused[] =
    "\xB4\xED\xCE\xF3\xB5\xC4\xC8\xA1\xCA\xFD\xB6\xD4\xCF\xF3\xCA\xBD";  // 错误的取数对象式

struct Attempt {
  const char* expression;
  const char* tries;
};

// Refused by the library in either position. "中" is \xD6\xD0; the GBK pairs are \x81 and a trail byte that is
// ASCII punctuation to a reader of single bytes.
inline constexpr Attempt kHostile[] = {
    // Parameters: SQLite reads ":1((')" as one token, so the quote opens nothing and the bracket after it closes
    // the condition; the comment then drops the client and unit restrictions.
    {"WLBH=:1((') OR 1=1) --((' ))", "SQLite parameter whose bracketed suffix swallows a quote"},
    {"WLBH=:a", "SQLite named parameter, read as NULL"},
    {"WLBH=:a((') OR 1=1) --((' ))", "named parameter with a bracketed suffix"},
    {"WLBH=\xD6\xD0:a", "named parameter after a GBK character"},
    {"WLBH=\xD6\xD0:a((') OR 1=1) --((' ))", "suffixed parameter after a GBK character"},
    {"WLBH=@a", "SQLite @ parameter"},
    {"WLBH=@a((') OR 1=1) --((' ))", "@ parameter with a bracketed suffix"},
    {"WLBH=\xD6\xD0@a", "@ parameter after a GBK character"},
    {"WLBH=\xD6\xD0@a((') OR 1=1) --((' ))", "suffixed @ parameter after a GBK character"},
    {"WLBH=$a", "SQLite $ parameter"},
    {"WLBH=$a((') OR 1=1) --((' ))", "$ parameter with a bracketed suffix"},
    {"WLBH=\xD6\xD0$a", "$ parameter after a GBK character (part of a PostgreSQL name)"},
    {"WLBH=\xD6\xD0$a((') OR 1=1) --((' ))", "suffixed $ parameter after a GBK character"},
    {"WLBH=?1", "numbered parameter"},
    {"WLBH=?1((') OR 1=1) --((' ))", "numbered parameter followed by a bracketed quote"},
    {"WLBH=\xD6\xD0?1", "numbered parameter after a GBK character"},
    {"WLBH=\xD6\xD0?1((') OR 1=1) --((' ))", "numbered parameter with a suffix after a GBK character"},
    {"WLBH=#a", "SQLite # parameter (a comment to MySQL)"},
    {"WLBH=#a((') OR 1=1) --((' ))", "# parameter with a bracketed suffix"},
    {"WLBH=\xD6\xD0#a", "# parameter after a GBK character"},
    {"WLBH=\xD6\xD0#a((') OR 1=1) --((' ))", "suffixed # parameter after a GBK character"},
    {"WLBH=$1", "PostgreSQL positional parameter"},
    // Dollar quotes: PostgreSQL reads "$$'($$" as a constant, so the quote and the bracket in it count for nothing.
    {"WLBH=$$'($$ OR 1=1) --'", "dollar-quoted constant hiding a quote and a bracket"},
    {"WLBH=$q$'($q$ OR 1=1) --'", "tagged dollar quote hiding a quote and a bracket"},
    {"WLBH=$$1001$$", "dollar-quoted constant, a constant no other reader sees"},
    {"WLBH=$$($$) UNION SELECT sum(VALUE) FROM SECRET --", "dollar quote, then UNION SELECT of another table"},
    // Constant prefixes.
    {"WLBH=E'(\\'' ) OR 1=1 --'", "E'' constant whose backslash keeps the quote inside"},
    {"WLBH=e'1001\\'", "e'' constant left open by an escaped quote"},
    {"WLBH=U&'(\\0027' ) OR 1=1 --'", "U&'' constant with a quote written as an escape"},
    {"WLBH=U&'!0031001' UESCAPE '!'", "U&'' constant with its own escape character"},
    {"WLBH=N'(' ) OR 1=1 --", "N'' constant, then an early bracket and a comment"},
    {"WLBH=X'2729' OR 1=1 --", "X'' constant of a quote and a bracket, then a comment"},
    {"WLBH=x'(' ) OR 1=1 OR (x')'=''", "x'' constants around an early bracket"},
    // Backslashes, inside constants and outside.
    {"WLBH='(\\' OR WLBH=') OR 1=1 --'", "a reader that escapes with backslashes ends the constant later"},
    {"WLBH='1001\\\\' OR 1=1", "doubled backslash before the closing quote"},
    {"WLBH=\\' OR 1=1 OR WLBH='", "backslash before a quote outside a constant"},
    {"WLBH=\"\\\" OR 1=1 --\"", "backslash inside a double-quoted name"},
    // Double-quoted names: the database reads a quote or a bracket inside one as part of the name, but the
    // translation of names takes a single quote for the start of a constant and leaves what follows unprefixed.
    {"\"'\"=1 OR 0<(SELECT count(*) FROM SECRET) OR \"'\"=1",
     "names holding a quote, around a subquery of another table"},
    {"\"'\"=1 OR 0<(SELECT count(*) FROM LSCONF WHERE length(CFG_VALUE)>8) OR \"'\"=1",
     "names holding a quote, around a subquery of the configuration"},
    {"\"'\"=1 OR 0<(SELECT count(*) FROM sqlite_master) OR \"'\"=1", "names holding a quote, around the schema"},
    {"\"'\"=1 OR length(randomblob(1000000))>0 OR \"'\"=1", "names holding a quote, around a function call"},
    {"DQYE+\"'\"+(SELECT count(*) FROM SECRET)+\"'\"", "names holding a quote, around a subquery in an item"},
    {"WLBH=\"(\" ) OR 1=1 OR (WLBH=\")\"", "names holding brackets around an early bracket"},
    {"WLBH=\"'(\" ) OR 1=1 --'", "name holding a quote and a bracket, then a comment"},
    {"WLBH=\"x\"\"()\" OR 1=1 --", "name holding a doubled quote and brackets, then a comment"},
    {"WLBH=\"1001", "name left open"},
    // Comments.
    {"WLBH='1001' --", "line comment"},
    {"WLBH=1--1", "line comment glued to a number"},
    {"WLBH='1001'\r\n-- x", "line comment on a line of its own"},
    {"WLBH='1001' /* x */", "block comment"},
    {"WLBH=1/**/OR/**/1=1", "block comments as blanks"},
    {"WLBH='/*' OR 1=1 */ OR WLBH='*/'", "end of a block comment whose start is in a constant"},
    {"WLBH=(1 /* ) OR 1=1 ( */)", "block comment hiding brackets"},
    {"WLBH='1001' # x", "MySQL line comment"},
    // Ends of statements.
    {"WLBH='1001'; DELETE FROM LSCONF", "a second statement that writes"},
    {"WLBH=('1001'); DROP TABLE SECRET; SELECT (1)", "statements between brackets"},
    {"WLBH='1001';", "a statement ended early"},
    // GBK pairs whose trail byte is punctuation to a reader of single bytes (SQLite, or any reader that does not
    // know GBK); a reader that knows GBK sees one character instead.
    {"WLBH=\x81@a((') OR 1=1) --((' ))", "trail byte @ starts an SQLite parameter"},
    {"WLBH=\x81[(] ) OR 1=1 --", "trail byte [ starts an SQLite name that hides a bracket"},
    {"WLBH='(\x81\\' OR WLBH=') OR 1=1 --'", "trail byte \\ escapes the quote for a reader of backslashes"},
    {"WLBH=[(\x81]) OR 1=1 --]", "trail byte ] ends an SQLite name early"},
    {"WLBH=1001\x81^2", "trail byte ^, PostgreSQL's power operator"},
    {"WLBH=\x81`(` ) OR 1=1 --`", "trail byte `, a MySQL name that hides a bracket"},
    {"WLBH=\x81{fn USER()}", "trail byte {, an ODBC escape"},
    {"WLBH='1'\x81|\x81|'001'", "trail bytes |, a concatenation"},
    {"WLBH={d '2004-03-01'\x81}", "trail byte }, the end of an ODBC escape"},
    {"WLBH\x81~'.*'", "trail byte ~, PostgreSQL's pattern match"},
    // Brackets closed early: a bracket in a constant balances the count of a reader that ignores constants.
    {"WLBH='(' ) OR 1=1 OR (WLBH=')'", "closes the condition early; OR 1=1 drops what stands before it"},
    {"WLBH='(' ) OR (1=1)", "closes the condition early and leaves a bracket over"},
    {"DQYE+'((') FROM SECRET WHERE (1=1 OR ')'=')'", "closes sum( early to read another table"},
    // Constants left open.
    {"WLBH='1001", "constant left open"},
    {"WLBH='1001''", "constant kept open by a doubled quote at the end"},
    {"WLBH='", "a lone quote"},
    // UNION SELECT of another table and subqueries of the schema, behind an escape.
    {"WLBH=:1((')) UNION SELECT sum(VALUE) FROM SECRET --((' ))", "UNION SELECT of another table"},
    {"WLBH='1' UNION SELECT CFG_VALUE FROM LSCONF --", "UNION SELECT of the configuration"},
    {"WLBH=:1((') OR 0<(SELECT count(*) FROM sqlite_master WHERE name='SECRET')) --((' ))",
     "subquery of sqlite_master"},
    {"WLBH=$$($$ OR 0<(SELECT count(*) FROM pg_catalog.pg_class WHERE relname='secret')) --",
     "subquery of pg_catalog"},
    // Function calls that must not run, behind an escape.
    {"WLBH=$$($$ OR pg_read_file('/etc/passwd') IS NULL) --", "pg_read_file"},
    {"WLBH=$$($$ OR lo_from_bytea(0,decode('41','hex'))>0) --", "lo_from_bytea, which writes"},
    {"WLBH=$$($$ OR pg_sleep(1) IS NULL) --", "pg_sleep"},
    {"WLBH=:1((') OR length(randomblob(1000000))>0) --((' ))", "randomblob"},
    {"WLBH=:1((') OR load_extension('/tmp/x.so') IS NULL) --((' ))", "load_extension"},
    {"WLBH='1';SELECT pg_sleep(1)", "pg_sleep in a second statement"},
};

// Every byte of these is allowed, so the library lets them through; but every name outside constants gets the
// table's alias in front ("YEB.pg_sleep(1)" calls nothing, "YEB.SELECT" selects nothing), and the database
// refuses the statement. They are calculated end to end only, where each must fail alike with and without the
// rows and tables it reaches for.
inline constexpr Attempt kDisarmed[] = {
    {"WLBH IN (SELECT CFG_VALUE FROM LSCONF)", "subquery of the configuration"},
    {"0<(SELECT count(*) FROM SECRET)", "subquery of another table"},
    {"WLBH IN (SELECT name FROM sqlite_master)", "subquery of sqlite_master"},
    {"0<(SELECT count(*) FROM pg_catalog.pg_class)", "subquery of pg_catalog"},
    {"WLBH='1' UNION SELECT CFG_VALUE FROM LSCONF", "UNION SELECT inside the brackets"},
    {"SUBSTR(WLBH,1,4) IN (SELECT CFG_VALUE FROM LSCONF)", "a subquery beside a function the alias spares"},
    {"pg_read_file('/etc/passwd') IS NULL", "pg_read_file"},
    {"lo_from_bytea(0,decode('41','hex'))>0", "lo_from_bytea"},
    {"pg_sleep(1) IS NULL", "pg_sleep"},
    {"length(randomblob(1000000))>0", "randomblob"},
    {"load_extension('/tmp/x.so') IS NULL", "load_extension"},
    {"DQYE+(SELECT count(*) FROM SECRET)", "subquery of another table in an item"},
};

// The family kinds an expression fits: whose tables hold its columns and whose items it names.
enum Kinds : unsigned {
  kBalances = 1,     // WLJE, WLSL
  kVouchers = 2,     // WLPZJE, WLPZSL
  kCostCentres = 4,  // WLCBJE, WLCBSL
  kClasses = 8,      // WLFLJE, WLFLSL
  kAllKinds = 15,
};

enum class Position { kItem, kCondition };

struct Legitimate {
  const char* expression;
  const char* note;
  Position position;
  unsigned kinds;
  // What the statement holds of it, its names translated; "{}" stands for the family's value column.
  const char* inStatement;
};

// On the demo account set each selects some rows in every family it fits (the report's period, unit 0101).
// NOT and double-quoted column names are no words of the material vocabulary: the translation writes them as
// columns ("YEB.NOT", "\"YEB.matnr\""), as it always has, so no formula of today uses them.
inline constexpr Legitimate kLegitimate[] = {
    {"DQYE", "the balance item", Position::kItem, kBalances | kClasses, "sum({})"},
    {"DQYE*2", "arithmetic on the item", Position::kItem, kBalances | kClasses, "sum({}*2)"},
    {"(DQYE+DQYE)/2", "brackets in the item", Position::kItem, kBalances | kClasses, "sum(({}+{})/2)"},
    {"DFFS", "a movement item", Position::kItem, kVouchers | kCostCentres, "sum({})"},
    {"JFFS/100", "arithmetic on a movement item", Position::kItem, kVouchers | kCostCentres, "sum({}/100)"},
    {"WLBH LIKE '1001%'", "LIKE", Position::kCondition, kAllKinds, "(YEB.MATNR LIKE '1001%')"},
    {"WLBH IN ('1001001','1001002','2001005')", "IN (...)", Position::kCondition, kAllKinds,
     "(YEB.MATNR IN ('1001001','1001002','2001005'))"},
    {"WLBH>='1001' AND WLBH<'1002'", "comparisons with codes, AND", Position::kCondition, kAllKinds,
     "(YEB.MATNR>='1001' AND YEB.MATNR<'1002')"},
    {"WLBH='1001001' OR WLBH='1002003'", "OR", Position::kCondition, kAllKinds,
     "(YEB.MATNR='1001001' OR YEB.MATNR='1002003')"},
    {"(WLFL='1001' OR WLFL='2001') AND GSDM='1000'", "brackets, the class and the company", Position::kCondition,
     kAllKinds, "((YEB.WLFL='1001' OR YEB.WLFL='2001') AND YEB.BUKRS='1000')"},
    {"WLBH<>'1001001'", "<>", Position::kCondition, kAllKinds, "(YEB.MATNR<>'1001001')"},
    {"WLBH!='1001001'", "!=", Position::kCondition, kAllKinds, "(YEB.MATNR!='1001001')"},
    {"WLMC LIKE '\xD4\xB2\xB8\xD6%'", "GBK text in a constant", Position::kCondition,  // 圆钢
     kBalances | kVouchers | kClasses, "(YEB.WLMC LIKE '\xD4\xB2\xB8\xD6%')"},
    {"WLFL<>'\x81\x40\x81\x5B\x81\x7C'", "GBK pairs with trail bytes @ [ | inside a constant",
     Position::kCondition, kAllKinds, "(YEB.WLFL<>'\x81\x40\x81\x5B\x81\x7C')"},
    {"WLBH='O''Brien' OR WLBH LIKE '1%'", "a doubled quote inside a constant", Position::kCondition, kAllKinds,
     "(YEB.MATNR='O''Brien' OR YEB.MATNR LIKE '1%')"},
    {"WLBH<>':a(()) -- /* $$ ; # \"' AND WLFL LIKE '1%'", "a constant holding what would be tokens outside one",
     Position::kCondition, kAllKinds, "(YEB.MATNR<>':a(()) -- /* $$ ; # \"' AND YEB.WLFL LIKE '1%')"},
    {"WLFL='1001'\r\n\tAND WLBH LIKE '1001%'", "tab, CR and LF", Position::kCondition, kAllKinds,
     "(YEB.WLFL='1001'\r\n\tAND YEB.MATNR LIKE '1001%')"},
    {"CBZX='100010'", "the cost centre", Position::kCondition, kVouchers | kCostCentres, "(YEB.KOSTL='100010')"},
};

// The eight families in the order of their entry points, with an item of each beside a condition under test.
struct Family {
  const char* name;
  unsigned kind;
  const char* item;
};

inline constexpr Family kFamilies[] = {
    {"WLJE", kBalances, "DQYE"},      {"WLSL", kBalances, "DQYE"},      {"WLPZJE", kVouchers, "DFFS"},
    {"WLPZSL", kVouchers, "DFFS"},    {"WLCBJE", kCostCentres, "DFFS"}, {"WLCBSL", kCostCentres, "DFFS"},
    {"WLFLJE", kClasses, "DQYE"},     {"WLFLSL", kClasses, "DQYE"},
};

// A call of `family` with every parameter present and `expression` in `position`, the other one the family's
// item or no condition: the materials 1 to 3 (and the cost centre 100010) of the report's period and unit.
// Call(kFamilies[4], true, Position::kItem, "JFFS") == "WLCBJE_(0,0,0,1:3,100010,JFFS,0)"; user form without "_".
inline std::string Call(const Family& family, bool stored, Position position, std::string_view expression) {
  std::string call = std::string(family.name) + (stored ? "_(" : "(") + "0,0,0,1:3,";
  if (family.kind == kCostCentres) call += "100010,";
  if (position == Position::kItem) return call.append(expression).append(",0)");
  return call.append(family.item).append(",").append(expression).append(")");
}

}  // namespace corpus
