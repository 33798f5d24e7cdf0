/*
 * Parses a whole XML document from memory into a tree of XmlElement, and offers small helpers to
 * look things up in the tree and to escape text. readXml handles what stands around the root and
 * hands the root to readElement, which reads the tag and its attributes and passes the rest to
 * readContent; those two call each other for nested elements. One Reader goes through all of them
 * and carries the position, the line number and the reason for a failure. A function that returns
 * false ends the parse, as its callers return false in turn.
 */
#include "formats/xml.h"

#include <cstring>

namespace {

// Lists nest five deep; a bound keeps a hostile file from the stack.
const int deepest = 64;

// at stays between 0 and size, which the unsigned subtraction in ahead depends on. line counts
// from 1 and must be kept up by whatever moves at over a newline.
struct Reader {
    const unsigned char *p;
    std::size_t size;
    std::size_t at;
    long line;
    std::string why;
};

// Returns false so that a caller can record the reason and give up in one statement.
bool fail(Reader *r, const char *why)
{
    r->why = why;
    return false;
}

bool ahead(const Reader &r, const char *text)
{
    std::size_t n = std::strlen(text);
    return r.size - r.at >= n && std::memcmp(r.p + r.at, text, n) == 0;
}

void step(Reader *r, std::size_t n = 1)
{
    // Stops at the end of the data even when n asks for more, so callers may step without checking
    // first.
    for (std::size_t i = 0; i < n && r->at < r->size; i++)
        if (r->p[r->at++] == '\n')
            r->line++;
}

// Passes over everything up to and including end; false where it never comes.
bool skipPast(Reader *r, const char *end)
{
    // Comparing the first byte before calling ahead spares a strlen and memcmp at most positions.
    while (r->at < r->size && (r->p[r->at] != static_cast<unsigned char>(end[0]) || !ahead(*r, end)))
        step(r);
    if (r->at >= r->size)
        return false;
    step(r, std::strlen(end));
    return true;
}

void skipSpace(Reader *r)
{
    while (r->at < r->size && (r->p[r->at] == ' ' || r->p[r->at] == '\t' || r->p[r->at] == '\r' || r->p[r->at] == '\n'))
        step(r);
}

bool isNameChar(unsigned char c)
{
    // Bytes from 0x80 up are let through undecoded, so a UTF-8 name is kept whole. A digit, '-' or
    // '.' is accepted as the first character too.
    return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == ':';
}

bool readName(Reader *r, std::string *name)
{
    std::size_t from = r->at;
    while (r->at < r->size && isNameChar(r->p[r->at]))
        step(r);
    if (r->at == from)
        return fail(r, "a name was expected");
    name->assign(reinterpret_cast<const char *>(r->p + from), r->at - from);
    return true;
}

void putUtf8(std::string *out, unsigned long c)
{
    // The caller has bounded c to 0x10FFFF, so four bytes are enough. 0xE9 takes the two-byte form
    // C3 A9, and 0x20AC the three-byte form E2 82 AC.
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | (c >> 6));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += static_cast<char>(0xE0 | (c >> 12));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (c >> 18));
        *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// At '&': appends what the reference stands for.
bool readReference(Reader *r, std::string *out)
{
    step(r);
    std::size_t from = r->at;
    // Giving up after 12 bytes makes a bare '&' in running text fail near where it stands, instead
    // of reaching for some distant ';'. The longest reference needed, such as #x10FFFF, is 8
    // bytes.
    while (r->at < r->size && r->p[r->at] != ';' && r->at - from < 12)
        step(r);
    if (r->at >= r->size || r->p[r->at] != ';')
        return fail(r, "an entity without its ';'");
    std::string name(reinterpret_cast<const char *>(r->p + from), r->at - from);
    step(r);
    static const char *const named[][2] = {{"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"quot", "\""}, {"apos", "'"}};
    for (const auto &n : named)
        if (name == n[0]) {
            *out += n[1];
            return true;
        }
    if (name.size() < 2 || name[0] != '#')
        return fail(r, "an entity that is not one of XML's five");
    bool hex = name[1] == 'x';
    unsigned long c = 0;
    if (name.size() == (hex ? 2u : 1u))
        return fail(r, "an empty character reference");
    for (std::size_t i = hex ? 2 : 1; i < name.size(); i++) {
        char d = name[i];
        int v = d >= '0' && d <= '9' ? d - '0'
                : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                               : -1;
        if (v < 0)
            return fail(r, "a character reference that is not a number");
        // Builds the number digit by digit: "#65" gives 6 * 10 + 5 and "#x41" gives 4 * 16 + 1,
        // both 65, the letter A.
        c = c * (hex ? 16 : 10) + static_cast<unsigned long>(v);
    }
    if (c == 0 || c > 0x10FFFF)
        return fail(r, "a character reference to no character");
    putUtf8(out, c);
    return true;
}

bool readAttributes(Reader *r, XmlElement *e)
{
    // On success the position is left on the '>' or '/', not behind it. readElement reads that
    // byte without a bounds check, so this has to hold.
    for (;;) {
        skipSpace(r);
        if (r->at >= r->size)
            return fail(r, "the file ends inside a tag");
        unsigned char c = r->p[r->at];
        if (c == '>' || c == '/')
            return true;
        std::string name, value;
        if (!readName(r, &name))
            return false;
        skipSpace(r);
        if (r->at >= r->size || r->p[r->at] != '=')
            return fail(r, "an attribute without '='");
        step(r);
        skipSpace(r);
        if (r->at >= r->size || (r->p[r->at] != '"' && r->p[r->at] != '\''))
            return fail(r, "an attribute value without quotes");
        // The value ends at the same kind of quote that opened it, so the other kind may stand
        // inside.
        unsigned char quote = r->p[r->at];
        step(r);
        while (r->at < r->size && r->p[r->at] != quote) {
            if (r->p[r->at] == '<')
                return fail(r, "a '<' inside an attribute value");
            if (r->p[r->at] == '&') {
                if (!readReference(r, &value))
                    return false;
            } else {
                // Bytes are copied as they are, newlines and tabs included.
                value += static_cast<char>(r->p[r->at]);
                step(r);
            }
        }
        if (r->at >= r->size)
            return fail(r, "the file ends inside an attribute value");
        step(r);
        // Names are compared with those already stored, before the new pair is added.
        for (const auto &a : e->attributes)
            if (a.first == name)
                return fail(r, "an attribute given twice");
        e->attributes.emplace_back(name, value);
    }
}

// Declared ahead because readContent and readElement call each other.
bool readElement(Reader *r, XmlElement *e, int depth);

// The content of e up to its end tag.
bool readContent(Reader *r, XmlElement *e, int depth)
{
    for (;;) {
        if (r->at >= r->size)
            return fail(r, "the file ends before the end tag");
        unsigned char c = r->p[r->at];
        if (c != '<' && c != '&') {
            // A run of text, taken whole.
            std::size_t from = r->at;
            // This loop moves at by itself instead of through step, so it has to count the
            // newlines too.
            while (r->at < r->size && r->p[r->at] != '<' && r->p[r->at] != '&') {
                if (r->p[r->at] == '\n')
                    r->line++;
                r->at++;
            }
            e->text.append(reinterpret_cast<const char *>(r->p + from), r->at - from);
            continue;
        }
        // The longer openings are tested before the plain '<', which would otherwise take a
        // comment or an end tag for the start of a child.
        if (ahead(*r, "<!--")) {
            if (!skipPast(r, "-->"))
                return fail(r, "a comment that does not end");
        } else if (ahead(*r, "<![CDATA[")) {
            // 9 is the length of "<![CDATA[". skipPast leaves the position behind "]]>", hence the
            // 3 taken off below. The bytes between go in unchanged, so an "&amp;" there stays as
            // written.
            step(r, 9);
            std::size_t from = r->at;
            if (!skipPast(r, "]]>"))
                return fail(r, "a CDATA section that does not end");
            e->text.append(reinterpret_cast<const char *>(r->p + from), r->at - 3 - from);
        } else if (ahead(*r, "<?")) {
            if (!skipPast(r, "?>"))
                return fail(r, "a processing instruction that does not end");
        } else if (ahead(*r, "</")) {
            step(r, 2);
            std::string name;
            if (!readName(r, &name))
                return false;
            // Checking against the element now open is what enforces nesting: "<a><b></a>" fails
            // here while b is read.
            if (name != e->name)
                return fail(r, "an end tag that closes another element");
            skipSpace(r);
            if (r->at >= r->size || r->p[r->at] != '>')
                return fail(r, "an end tag without '>'");
            step(r);
            return true;
        } else if (r->p[r->at] == '<') {
            // The child is filled in place. The pointer to it stays good during the call because
            // the recursion adds to the child's own children, not to this vector.
            e->children.emplace_back();
            if (!readElement(r, &e->children.back(), depth + 1))
                return false;
        } else if (!readReference(r, &e->text)) {
            return false;
        }
    }
}

// At '<' of a start tag.
bool readElement(Reader *r, XmlElement *e, int depth)
{
    // The root is read at depth 0, so an element at depth 64 is still read and one at 65 fails.
    if (depth > deepest)
        return fail(r, "elements nested too deep");
    // Taken before the first step, so that it is the line of the '<' even when the tag runs over
    // several lines.
    e->line = r->line;
    step(r);
    if (!readName(r, &e->name) || !readAttributes(r, e))
        return false;
    // '/' means an empty element, which returns without content; otherwise the byte is '>' and an
    // end tag must follow.
    if (r->p[r->at] == '/') {
        step(r);
        if (r->at >= r->size || r->p[r->at] != '>')
            return fail(r, "a '/' not followed by '>'");
        step(r);
        return true;
    }
    step(r);
    return readContent(r, e, depth);
}

// A DOCTYPE, its internal subset with it.
bool skipDoctype(Reader *r)
{
    // Counts the square brackets. In "<!DOCTYPE a [<!ELEMENT b ANY>]>" the first '>' comes while
    // open is 1 and closes just the inner declaration; the last one, at 0, ends the DOCTYPE.
    int open = 0;
    while (r->at < r->size) {
        unsigned char c = r->p[r->at];
        // Quoted strings are passed over so that a bracket or '>' inside them isn't counted. The
        // step at the end of the loop takes the closing quote.
        if (c == '"' || c == '\'') {
            step(r);
            while (r->at < r->size && r->p[r->at] != c)
                step(r);
        } else if (ahead(*r, "<!--")) {
            if (!skipPast(r, "-->"))
                return fail(r, "a comment that does not end");
            // skipPast already stands behind the comment, so the common step below would swallow a
            // byte that was not looked at.
            continue;
        } else if (c == '[') {
            open++;
        } else if (c == ']') {
            open--;
        } else if (c == '>' && open <= 0) {
            step(r);
            return true;
        }
        step(r);
    }
    return fail(r, "a DOCTYPE that does not end");
}

} // namespace

bool readXml(const unsigned char *bytes, std::size_t size, XmlElement *root, std::string *why, long *line)
{
    Reader r{bytes, size, 0, 1, ""};
    // A UTF-8 byte order mark is skipped, as it would otherwise count as text before the root.
    if (ahead(r, "\xEF\xBB\xBF"))
        r.at = 3;
    bool found = false;
    // Runs to the end of the data, not just to the root's end tag, so that stray text or a second
    // element after the root is refused.
    for (;;) {
        skipSpace(&r);
        if (r.at >= r.size)
            break;
        bool ok = true;
        if (ahead(r, "<?"))
            ok = skipPast(&r, "?>") || fail(&r, "a processing instruction that does not end");
        else if (ahead(r, "<!--"))
            ok = skipPast(&r, "-->") || fail(&r, "a comment that does not end");
        else if (ahead(r, "<!DOCTYPE"))
            ok = !found && skipDoctype(&r);
        else if (r.p[r.at] == '<' && !found) {
            *root = XmlElement();
            ok = readElement(&r, root, 0);
            found = true;
        } else
            ok = fail(&r, found ? "more than one root element" : "text before the root element");
        // A DOCTYPE after the root makes ok false without a call to fail, so an empty why stands
        // for that case. Whatever was read into *root before a failure stays there.
        if (!ok) {
            *why = r.why.empty() ? "a DOCTYPE after the root element" : r.why;
            *line = r.line;
            return false;
        }
    }
    if (!found) {
        *why = "no element";
        *line = r.line;
        return false;
    }
    return true;
}

std::string xmlAttribute(const XmlElement &element, const char *name)
{
    // An attribute that is absent and one with an empty value give the same result.
    for (const auto &a : element.attributes)
        if (a.first == name)
            return a.second;
    return "";
}

// The pointer leads into element itself, so it holds only as long as element lives and its
// children are not changed.
const XmlElement *xmlChild(const XmlElement &element, const char *name)
{
    for (const XmlElement &c : element.children)
        if (c.name == name)
            return &c;
    return nullptr;
}

std::string xmlEscape(const std::string &text)
{
    std::string out;
    // Works character by character from the input, so the '&' of an entity just written is not
    // escaped again. An apostrophe stays as it is, so an attribute value made with this belongs in
    // double quotes.
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}
