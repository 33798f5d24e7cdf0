/*
 * Reads a software list from XML into plain structs, and writes a new entry in the same form.
 * Reading goes down the element tree, from the root through each software entry to its parts and
 * their roms, passing over elements it does not know. The first error stops it, with a message
 * that names the line.
 */
#include "formats/softlist.h"

#include "formats/digest.h"
#include "formats/xml.h"

#include <cctype>

// The header's extern declaration gives this const array external linkage; without that include it
// would be local to this file.
const char *const familyLists[] = {"pc6001_cass", "pc6001mk2_cass", "pc6001mk2sr_cass", "pc6001_cart", nullptr};

static std::string trimmed(const std::string &text)
{
    // Text of nothing but white space comes out empty, since the second loop stops where the first
    // ended. The casts matter: isspace is undefined for negative char values.
    std::size_t from = 0, to = text.size();
    while (from < to && std::isspace(static_cast<unsigned char>(text[from])))
        from++;
    while (to > from && std::isspace(static_cast<unsigned char>(text[to - 1])))
        to--;
    return text.substr(from, to - from);
}

static std::string lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Takes decimal digits only, so "0x2000" or "-1" is refused, and leaves *size alone on failure.
// Nine digits at most keep the value at 999999999 or below, which a 32-bit long holds.
static bool readSize(const std::string &text, long *size)
{
    if (text.empty() || text.size() > 9)
        return false;
    long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *size = v;
    return true;
}

// Returns false so that callers can return its result directly. The message is built in full
// before it is assigned, so what may be *why itself, as when readXml fails.
static bool fail(std::string *why, long line, const std::string &what)
{
    *why = "line " + std::to_string(line) + ": " + what;
    return false;
}

static bool readPart(const XmlElement &e, SoftwarePart *part, std::string *why)
{
    part->name = xmlAttribute(e, "name");
    part->interface = xmlAttribute(e, "interface");
    for (const XmlElement &c : e.children) {
        if (c.name == "feature" && xmlAttribute(c, "name") == "part_id")
            part->partId = xmlAttribute(c, "value");
        if (c.name != "dataarea")
            continue;
        // Roms of all the part's data areas go into one list, in document order.
        for (const XmlElement &r : c.children) {
            if (r.name != "rom")
                continue;
            SoftwareRom rom;
            rom.name = xmlAttribute(r, "name");
            rom.crc = lower(xmlAttribute(r, "crc"));
            rom.sha1 = lower(xmlAttribute(r, "sha1"));
            rom.status = xmlAttribute(r, "status");
            std::string size = xmlAttribute(r, "size");
            // Tested before the size, so an unnamed rom with an unreadable size does not reject
            // the list.
            if (rom.name.empty())
                continue; // a fill or a continuation: no file of its own
            if (!readSize(size, &rom.size))
                return fail(why, r.line, "a rom whose size is not a number: \"" + size + "\"");
            part->roms.push_back(rom);
        }
    }
    return true;
}

bool readSoftwareList(const unsigned char *bytes, std::size_t size, SoftwareList *list, std::string *why)
{
    XmlElement root;
    long line = 0;
    if (!readXml(bytes, size, &root, why, &line))
        return fail(why, line, *why);
    if (root.name != "softwarelist")
        return fail(why, root.line, "the root element is <" + root.name + ">, not <softwarelist>");
    list->name = xmlAttribute(root, "name");
    list->description = xmlAttribute(root, "description");
    // Entries are added as they are read: after a later failure the list still holds those before
    // it, so its contents count only when true is returned.
    list->software.clear();
    for (const XmlElement &e : root.children) {
        if (e.name != "software")
            continue;
        Software s;
        s.name = xmlAttribute(e, "name");
        if (s.name.empty())
            return fail(why, e.line, "a software entry without a name");
        s.cloneof = xmlAttribute(e, "cloneof");
        for (const XmlElement &c : e.children) {
            if (c.name == "description")
                s.description = trimmed(c.text);
            else if (c.name == "year")
                s.year = trimmed(c.text);
            else if (c.name == "publisher")
                s.publisher = trimmed(c.text);
            else if (c.name == "info" && xmlAttribute(c, "name") == "usage")
                s.usage = xmlAttribute(c, "value");
            else if (c.name == "part") {
                // Filled in place; if readPart fails, the whole entry is dropped with it, and why
                // already names the rom's line.
                s.parts.emplace_back();
                if (!readPart(c, &s.parts.back(), why))
                    return false;
            }
        }
        list->software.push_back(s);
    }
    return true;
}

std::string softwareEntry(const NewEntry &n)
{
    std::string size = std::to_string(n.size);
    std::string out = "\t<software name=\"" + xmlEscape(n.name) + "\" supported=\"yes\">\n";
    out += "\t\t<description>" + xmlEscape(n.description) + "</description>\n";
    out += "\t\t<year>19?\?</year>\n";
    // Escaped by hand, as this literal does not pass through xmlEscape.
    out += "\t\t<publisher>&lt;unknown&gt;</publisher>\n";
    if (!n.usage.empty())
        out += "\t\t<info name=\"usage\" value=\"" + xmlEscape(n.usage) + "\"/>\n";
    out += "\t\t<part name=\"" + n.partName + "\" interface=\"" + n.interface + "\">\n";
    out += "\t\t\t<dataarea name=\"" + n.areaName + "\" size=\"" + size + "\">\n";
    // One rom fills the whole area from offset 0, hence the same size in both elements.
    out += "\t\t\t\t<rom name=\"" + xmlEscape(n.fileName) + "\" size=\"" + size + "\" crc=\"" +
           crc32Of(n.bytes, n.size) + "\" sha1=\"" + sha1Of(n.bytes, n.size) + "\" offset=\"0\"/>\n";
    out += "\t\t\t</dataarea>\n\t\t</part>\n\t</software>\n";
    return out;
}
