// The workbook's XML helpers: matching by local name, escaping, and the byte span of a parsed element.
#include "report/workbook/xml.h"

namespace {

// From a "<" that opens a tag, the position after its ">" (npos when it has none), and whether it closed itself;
// a ">" inside a quoted attribute value does not end it.
std::size_t TagEnd(std::string_view xml, std::size_t at, bool* selfClosing) {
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
  return std::string_view::npos;
}

// Past the comment, CDATA section or processing instruction that begins at `lt`: the position after it, npos
// when it is not closed; nullopt when none begins there.
std::optional<std::size_t> SkipMarkup(std::string_view xml, std::size_t lt) {
  struct Markup {
    std::string_view open, close;
  };
  constexpr Markup kMarkups[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};
  for (const Markup& m : kMarkups) {
    if (xml.compare(lt, m.open.size(), m.open) != 0) continue;
    const std::size_t at = xml.find(m.close, lt);
    return at == std::string_view::npos ? at : at + m.close.size();
  }
  return std::nullopt;
}

// The end of the element whose "<" stands at `begin` in well-formed XML (pugixml has parsed it): just after its
// "/>" or its end tag. Elements of the same name inside it are counted; comments, CDATA and processing
// instructions are stepped over, and a ">" inside a quoted attribute value does not end a tag.
std::size_t ElementEnd(std::string_view xml, std::size_t begin, std::string_view qname) {
  const auto tagEnd = [&xml](std::size_t at, bool* selfClosing) {
    const std::size_t end = TagEnd(xml, at, selfClosing);
    return end == std::string_view::npos ? xml.size() : end;
  };
  const auto namedHere = [&xml, &qname](std::size_t at) {
    if (xml.compare(at, qname.size(), qname) != 0) return false;
    const std::size_t after = at + qname.size();
    return after < xml.size() && (xml[after] == '>' || xml[after] == '/' || IsXmlSpace(xml[after]));
  };
  bool selfClosing = false;
  std::size_t i = tagEnd(begin, &selfClosing);
  if (selfClosing) return i;
  std::size_t depth = 1;
  while (i < xml.size()) {
    const std::size_t lt = xml.find('<', i);
    if (lt == std::string_view::npos) break;
    if (const auto past = SkipMarkup(xml, lt)) {
      i = *past == std::string_view::npos ? xml.size() : *past;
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

// The local name of the tag whose name begins at `at`: "x:row" -> "row".
std::string_view TagLocalName(std::string_view xml, std::size_t at) {
  std::size_t end = at;
  while (end < xml.size() && !IsXmlSpace(xml[end]) && xml[end] != '/' && xml[end] != '>') ++end;
  const std::string_view name = xml.substr(at, end - at);
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

}  // namespace

std::optional<std::vector<std::pair<std::size_t, std::size_t>>> RowSpans(std::string_view xml) {
  std::vector<std::pair<std::size_t, std::size_t>> rows;
  // Depth 1 is the document element's content; the sheet's data is at depth 2 while `inData`.
  std::size_t depth = 0, rowBegin = 0;
  bool inData = false, seenData = false;
  for (std::size_t i = 0;;) {
    const std::size_t lt = xml.find('<', i);
    if (lt == std::string_view::npos) break;
    if (const auto past = SkipMarkup(xml, lt)) {
      i = *past;
    } else if (xml.compare(lt, 2, "<!") == 0) {
      return std::nullopt;  // a document type declaration
    } else {
      bool selfClosing = false;
      i = TagEnd(xml, lt, &selfClosing);
      if (i == std::string_view::npos) return std::nullopt;
      if (xml.compare(lt, 2, "</") == 0) {
        if (depth == 0) return std::nullopt;
        --depth;
        if (inData && depth == 2) rows.emplace_back(rowBegin, i);
        if (inData && depth == 1) inData = false;
      } else if (!selfClosing) {
        ++depth;
        if (depth == 2 && !seenData && TagLocalName(xml, lt + 1) == "sheetData") inData = seenData = true;
        if (inData && depth == 3) {
          if (TagLocalName(xml, lt + 1) != "row") return std::nullopt;  // the rows alone are read apart
          rowBegin = lt;
        }
      } else if (inData && depth == 2) {
        if (TagLocalName(xml, lt + 1) != "row") return std::nullopt;
        rows.emplace_back(lt, i);
      } else if (depth == 1 && TagLocalName(xml, lt + 1) == "sheetData") {
        seenData = true;  // an empty one
      }
    }
    if (i == std::string_view::npos) return std::nullopt;
  }
  if (depth != 0) return std::nullopt;
  return rows;
}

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


// The bytes of an element in the text it was parsed from: pugixml's offset_debug() is where its name begins
// (verified for parse_default: the buffer is parsed in place and not moved), so its "<" stands just before.
std::pair<std::size_t, std::size_t> ElementBytes(std::string_view xml, pugi::xml_node node) {
  const auto name = static_cast<std::size_t>(node.offset_debug());
  return {name - 1, ElementEnd(xml, name - 1, node.name())};
}
