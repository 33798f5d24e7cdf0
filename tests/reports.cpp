/*
 * Walks a JSON text once by recursive descent, noting key paths and problem kinds on the way, and
 * picks names out of manual page source line by line. The JSON methods share one cursor, at:
 * string, value and skip each leave it just past what they read, so they have to be called in the
 * order of the text. value descends where keys count and hands the rest to skip, which moves the
 * cursor and records nothing. jsonKeyPaths and jsonKinds run the same walk and differ in what they
 * keep.
 */
#include "reports.h"

#include "support.h"

#include <stdexcept>

namespace {

struct Reader {
    // Held by reference, so the text must outlive the Reader.
    const std::string &text;
    std::size_t at;
    std::set<std::string> *paths;
    std::vector<std::string> *kinds;
    std::string kindsOf;

    void space()
    {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t'))
            at++;
    }
    // Passes over blanks but leaves the character itself unread; it throws at the end of the text,
    // so callers need no bounds check of their own.
    char peek()
    {
        space();
        if (at >= text.size())
            throw std::runtime_error("JSON ends early");
        return text[at];
    }
    void expect(char c)
    {
        if (peek() != c)
            throw std::runtime_error(std::string("JSON: expected ") + c + " at " + std::to_string(at));
        at++;
    }
    std::string string()
    {
        expect('"');
        std::string out;
        while (at < text.size() && text[at] != '"') {
            // Escapes are not translated: the backslash is dropped and the next character kept, so
            // \" does not end the string and \n gives a plain n.
            if (text[at] == '\\')
                at++;
            out += text[at++];
        }
        at++;
        return out;
    }
    // A value at path; where is the path a problem's keys count under.
    void value(const std::string &path, bool inProblems, const std::string &listName)
    {
        char c = peek();
        if (c == '{') {
            at++;
            if (peek() == '}') {
                at++;
                return;
            }
            for (;;) {
                std::string key = string();
                expect(':');
                // Inside a problem the outer path is dropped: kind under files[].problems[]
                // becomes problems[].kind, while name under files[] becomes files[].name.
                std::string inner = inProblems ? "problems[]." + key : (path.empty() ? key : path + "." + key);
                paths->insert(inner);
                // listName is still the key of the enclosing array here, which tells notes from
                // problems although their paths are the same.
                if (inProblems && key == "kind" && kinds != nullptr && listName == kindsOf) {
                    std::size_t before = at;
                    peek();
                    kinds->push_back(string());
                    (void)before;
                } else if (inProblems && key == "values") {
                    skip();
                } else {
                    value(inner, false, key);
                }
                if (peek() == ',') {
                    at++;
                    continue;
                }
                expect('}');
                return;
            }
        }
        if (c == '[') {
            at++;
            if (peek() == ']') {
                at++;
                return;
            }
            // Decided by the array's key alone. jsonKinds can collect from a list of another name
            // only once that name is added here.
            bool problems = listName == "problems" || listName == "notes";
            for (;;) {
                if (peek() == '{')
                    value(path + "[]", problems, listName);
                else
                    skip();
                if (peek() == ',') {
                    at++;
                    continue;
                }
                expect(']');
                return;
            }
        }
        skip();
    }
    // Any value, unread.
    void skip()
    {
        char c = peek();
        if (c == '"') {
            string();
        } else if (c == '{' || c == '[') {
            char close = c == '{' ? '}' : ']';
            at++;
            if (peek() == close) {
                at++;
                return;
            }
            for (;;) {
                if (c == '{') {
                    string();
                    expect(':');
                }
                skip();
                if (peek() == ',') {
                    at++;
                    continue;
                }
                expect(close);
                return;
            }
        } else {
            // A number, true, false or null stops before its delimiter: in "12," the comma is left
            // for the caller's peek.
            while (at < text.size() && std::string(",}] \n\r\t").find(text[at]) == std::string::npos)
                at++;
        }
    }
};

} // namespace

std::set<std::string> jsonKeyPaths(const std::string &json)
{
    std::set<std::string> paths;
    Reader r{json, 0, &paths, nullptr, ""};
    r.value("", false, "");
    return paths;
}

std::vector<std::string> jsonKinds(const std::string &json, const std::string &key)
{
    std::set<std::string> paths;
    std::vector<std::string> kinds;
    Reader r{json, 0, &paths, &kinds, key};
    r.value("", false, "");
    return kinds;
}

std::vector<std::string> manualList(const std::string &program, const std::string &section)
{
    std::string page = readFile(std::string(P6TAPE_SOURCE_DIR) + "/docs/" + program + ".1.in");
    std::vector<std::string> names;
    bool inside = false, afterTp = false;
    std::size_t at = 0;
    while (at < page.size()) {
        std::size_t end = page.find('\n', at);
        if (end == std::string::npos)
            end = page.size();
        std::string line = page.substr(at, end - at);
        at = end + 1;
        // The whole line must match, so a heading that merely begins with section closes the list.
        if (line.compare(0, 4, ".SH ") == 0)
            inside = line == ".SH " + section;
        else if (inside && afterTp && line.compare(0, 3, ".B ") == 0)
            names.push_back(line.substr(3));
        // Set after the tests above, so on a .B line it still tells of the line before.
        afterTp = line == ".TP";
    }
    return names;
}
