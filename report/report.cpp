// CSV in and out, and the aligned table of the terminal.
#include "report/report.h"

#include <algorithm>
#include <cstdlib>

namespace {

// A cell is quoted when it must be to read back as the same cell: it holds a separator, a quote or a line end,
// begins or ends with a blank, or begins with "#" (a header line at the top) or "=" (a formula).
bool NeedsQuotes(std::string_view cell) {
  return cell.find_first_of(",\"\r\n") != std::string_view::npos ||
         (!cell.empty() && (cell.front() == ' ' || cell.back() == ' ' || cell.front() == '#' || cell.front() == '='));
}

// Columns a UTF-8 text takes on a terminal: wide (two columns) for the East Asian ranges, one otherwise.
std::size_t Utf8Width(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    len = std::min(len, text.size() - i);
    unsigned cp = len == 1 ? b : b & (0xFF >> (len + 1));
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                      (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                      (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                      (cp >= 0xFFE0 && cp <= 0xFFE6);
    width += wide ? 2 : 1;
    i += len;
  }
  return width;
}

bool LooksNumeric(const std::string& cell) {
  if (cell.empty()) return false;
  char* end = nullptr;
  std::strtod(cell.c_str(), &end);
  return end == cell.c_str() + cell.size();
}

}  // namespace

namespace {

// The reader of a report's text, one token kind a function; each leaves `pos` after what it read.
class ReportReader {
 public:
  explicit ReportReader(std::string_view text) : text_(text) {}

  // Header lines: "#KEY=VALUE", only before the table.
  bool Header(Report& report, std::string* error) {
    while (pos_ < text_.size() && text_[pos_] == '#') {
      std::size_t end = text_.find('\n', pos_);
      if (end == std::string_view::npos) end = text_.size();
      std::string_view content = text_.substr(pos_ + 1, end - pos_ - 1);
      if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
      const std::size_t eq = content.find('=');
      if (eq == std::string_view::npos || eq == 0) {
        *error = "line " + std::to_string(line_) + ": a header line is #KEY=VALUE";
        return false;
      }
      report.header.push_back({line_, std::string(content.substr(0, eq)), std::string(content.substr(eq + 1)), ""});
      pos_ = end < text_.size() ? end + 1 : end;
      ++line_;
    }
    return true;
  }

  // The table: RFC 4180 cells, with the formula rule of Formula.
  bool Cells(Report& report, std::string* error) {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '"' && cell_.empty()) {
        if (!QuotedCell(error)) return false;
      } else if (c == '=' && cell_.empty()) {
        Formula();
      } else if (c == ',') {
        EndCell();
        ++pos_;
      } else if (c == '\n' || c == '\r') {
        if (c == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
        EndCell();
        report.cells.push_back(std::move(row_));
        row_.clear();
        rowStarted_ = false;
        ++pos_;
        ++line_;
      } else {
        cell_ += c;
        rowStarted_ = true;
        ++pos_;
      }
    }
    if (rowStarted_) {
      EndCell();
      report.cells.push_back(std::move(row_));
    }
    return true;
  }

 private:
  // A cell between double quotes, a doubled one standing for itself; it may hold commas and line ends.
  bool QuotedCell(std::string* error) {
    const std::size_t opened = line_;
    ++pos_;
    for (;;) {
      if (pos_ >= text_.size()) {
        *error = "line " + std::to_string(opened) + ": a quoted cell is not closed";
        return false;
      }
      if (text_[pos_] == '"') {
        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
          cell_ += '"';
          pos_ += 2;
          continue;
        }
        ++pos_;
        break;
      }
      if (text_[pos_] == '\n') ++line_;
      cell_ += text_[pos_++];
    }
    rowStarted_ = true;
    return true;
  }

  // An unquoted formula runs to the comma after its brackets close: =WLJE(1001,DQYE) is one cell.
  void Formula() {
    int depth = 0;
    bool quoted = false;
    for (; pos_ < text_.size(); ++pos_) {
      const char f = text_[pos_];
      if (f == '\n' || f == '\r' || (f == ',' && depth <= 0 && !quoted)) break;
      if (f == '\'') quoted = !quoted;
      if (!quoted && f == '(') ++depth;
      if (!quoted && f == ')') --depth;
      cell_ += f;
    }
    rowStarted_ = true;
  }

  void EndCell() {
    row_.push_back(std::move(cell_));
    cell_.clear();
    rowStarted_ = true;
  }

  std::string_view text_;
  std::size_t pos_ = 0, line_ = 1;
  std::vector<std::string> row_;
  std::string cell_;
  bool rowStarted_ = false;
};

}  // namespace

bool ParseReport(std::string_view text, Report* out, std::string* error) {
  Report report;
  ReportReader reader(text);
  if (!reader.Header(report, error) || !reader.Cells(report, error)) return false;
  *out = std::move(report);
  return true;
}

std::string CsvText(const Table& rows) {
  std::string out;
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out += ',';
      if (!NeedsQuotes(row[i])) {
        out += row[i];
        continue;
      }
      out += '"';
      for (char c : row[i]) {
        out += c;
        if (c == '"') out += '"';
      }
      out += '"';
    }
    out += '\n';
  }
  return out;
}

std::string AlignedTable(const Table& rows, bool gbk) {
  const auto width = [gbk](const std::string& cell) { return gbk ? cell.size() : Utf8Width(cell); };
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    if (row.size() > widths.size()) widths.resize(row.size(), 0);
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], width(row[i]));
  }
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) line += "  ";
      const std::string pad(widths[i] - width(row[i]), ' ');
      line += LooksNumeric(row[i]) ? pad + row[i] : row[i] + pad;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + '\n';
  }
  return out;
}

std::string CellName(std::size_t row, std::size_t column) {
  std::string letters;
  for (std::size_t n = column + 1; n > 0; n = (n - 1) / 26) letters.insert(letters.begin(), char('A' + (n - 1) % 26));
  return letters + std::to_string(row + 1);
}

std::string CellName(std::string_view sheet, std::size_t row, std::size_t column) {
  return sheet.empty() ? CellName(row, column) : std::string(sheet) + "!" + CellName(row, column);
}
