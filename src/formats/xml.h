// A reader of the XML that MAME's software lists are written in: elements,
// attributes, text, CDATA, comments, a DOCTYPE passed over, the five named
// entities and character references. Nothing else of XML is needed, and no
// library of it is on every platform the family builds for.
#ifndef P6TAPE_FORMATS_XML_H
#define P6TAPE_FORMATS_XML_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

struct XmlElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text; // all its own text, CDATA included, entities replaced
    std::vector<XmlElement> children;
    long line;        // where its start tag begins
};

// The value of an attribute, or empty.
std::string xmlAttribute(const XmlElement &element, const char *name);

// The first child of that name, or nullptr.
const XmlElement *xmlChild(const XmlElement &element, const char *name);

// Reads the document's root element. On failure returns false with why and
// the line it was found on.
bool readXml(const unsigned char *bytes, std::size_t size, XmlElement *root, std::string *why, long *line);

// text with &, <, > and " written as entities, for an attribute or text.
std::string xmlEscape(const std::string &text);

#endif
