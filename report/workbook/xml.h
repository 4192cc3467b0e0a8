// The XML of a workbook's parts as the workbook code reads and edits it: elements matched by local name
// (whatever prefix their namespace has), texts escaped for elements and attributes, and where an element's
// bytes stand in the text it was parsed from, so that an edit replaces those bytes alone.
#pragma once

#include <cstddef>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

constexpr bool IsXmlSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// "x:c" -> "c".
[[nodiscard]] std::string_view LocalName(const char* name);
// "x:c" -> "x:", "c" -> "".
[[nodiscard]] std::string PrefixOf(const char* name);
// The element children of `parent` whose local name is `local`, in order; the first of them.
[[nodiscard]] std::vector<pugi::xml_node> Children(pugi::xml_node parent, std::string_view local);
[[nodiscard]] pugi::xml_node Child(pugi::xml_node parent, std::string_view local);
// The r:id of a sheet: an attribute "id" in a namespace (any prefix), not a plain "id".
[[nodiscard]] std::string RelationshipId(pugi::xml_node node);
// `text` as an element's text ("a<b" -> "a&lt;b"), and as an attribute's value in double quotes.
[[nodiscard]] std::string EscapeText(std::string_view text);
[[nodiscard]] std::string EscapeAttribute(std::string_view value);
// The bytes [first, second) of each row element of a sheet's text: the "row" children of the first "sheetData"
// child of its document element (local names), found by a quick walk over its tags that checks nothing but
// where each element ends. nullopt for a text the walk does not follow (a document type declaration, a tag or
// section left open): the caller parses that one whole. The rows' and the rest's well-formedness is for the
// caller to check, each row parsed alone and the text without its rows.
// RowSpans("<w><sheetData><row r=\"1\"/></sheetData></w>") == {{14, 26}}.
[[nodiscard]] std::optional<std::vector<std::pair<std::size_t, std::size_t>>> RowSpans(std::string_view xml);
// The bytes [first, second) of `node`'s element in the text `xml` it was parsed from (pugixml's default parse
// of that very buffer).
[[nodiscard]] std::pair<std::size_t, std::size_t> ElementBytes(std::string_view xml, pugi::xml_node node);
