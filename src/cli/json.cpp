/*
 * Builds JSON by appending to one string, with a stack of the open containers that tells which
 * comma, line break and indent the next piece needs. Keys, values and opening brackets all pass
 * through separate, which reads and updates the innermost level. The caller keeps the grammar: a
 * key before each value in an object, and one jsonEnd for each jsonBegin.
 */
#include "cli/json.h"

#include <cstdio>

namespace {

// What comes before a value or a key: a comma after the one before, and a
// line of its own in a spread container.
void separate(Json *json)
{
    // The key has already brought the comma and the line, so its value follows directly.
    if (json->afterKey) {
        json->afterKey = false;
        return;
    }
    if (json->open.empty())
        return;
    Json::Level &level = json->open.back();
    if (!level.empty)
        json->text += ',';
    // Two blanks for each open container: a member two levels deep is indented by 4. An inlined
    // container gets a blank after the comma instead.
    if (!level.inlined)
        json->text += "\n" + std::string(2 * json->open.size(), ' ');
    else if (!level.empty)
        json->text += ' ';
    level.empty = false;
}

void raw(Json *json, const std::string &text)
{
    separate(json);
    json->text += text;
}

} // namespace

std::string jsonQuoted(const std::string &text, bool highEscaped)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || (highEscaped && c >= 0x7F)) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void jsonBegin(Json *json, char bracket, bool inlined)
{
    // Written before the new level is pushed, so that comma and indent are those of the container
    // around it.
    raw(json, std::string(1, bracket));
    // Being on one line passes down, since a spread child would break its parent's line.
    bool within = !json->open.empty() && json->open.back().inlined;
    json->open.push_back({inlined || within, true, bracket == '{' ? '}' : ']'});
}

void jsonEnd(Json *json)
{
    if (json->open.empty())
        return;
    Json::Level level = json->open.back();
    json->open.pop_back();
    // The level is popped first, so the closing bracket gets the indent of the line that opened
    // it. An empty container closes at once, as {} or [].
    if (!level.inlined && !level.empty)
        json->text += "\n" + std::string(2 * json->open.size(), ' ');
    json->text += level.close;
    if (json->open.empty())
        json->text += '\n';
}

void jsonKey(Json *json, const char *key)
{
    raw(json, jsonQuoted(key, false) + ": ");
    // Set after raw, because separate would otherwise take the key itself for a value and leave
    // out its comma.
    json->afterKey = true;
}

void jsonString(Json *json, const std::string &text, bool highEscaped)
{
    raw(json, jsonQuoted(text, highEscaped));
}

void jsonNumber(Json *json, double value, const char *format)
{
    char text[40];
    std::snprintf(text, sizeof text, format, value);
    raw(json, text);
}

void jsonInteger(Json *json, long value)
{
    raw(json, std::to_string(value));
}

void jsonBool(Json *json, bool value)
{
    raw(json, value ? "true" : "false");
}

void jsonProblems(Json *json, const char *key, const std::vector<Problem> &problems)
{
    jsonKey(json, key);
    jsonBegin(json, '[');
    for (const Problem &p : problems) {
        jsonBegin(json, '{', true);
        jsonKey(json, "kind");
        jsonString(json, problemName(p.kind));
        jsonKey(json, "text");
        jsonString(json, describe(p));
        // File numbers start at 1, so 0 leaves the member out; for offset, line and seconds 0 is a
        // real value and a negative one leaves it out.
        if (p.file > 0) {
            jsonKey(json, "file");
            jsonInteger(json, static_cast<long>(p.file));
        }
        if (p.offset >= 0) {
            jsonKey(json, "offset");
            jsonInteger(json, p.offset);
        }
        if (p.line >= 0) {
            jsonKey(json, "line");
            jsonInteger(json, p.line);
        }
        if (p.seconds >= 0) {
            jsonKey(json, "seconds");
            jsonNumber(json, p.seconds);
        }
        jsonKey(json, "values");
        jsonBegin(json, '{', true);
        for (const ProblemValue &v : p.values) {
            jsonKey(json, v.name);
            // Whole numbers go out as integers because "%.6g" keeps six digits: 1234567 would
            // become 1.23457e+06. A value such as 2.5 stays "2.5".
            if (v.isWords)
                jsonString(json, v.words);
            else if (v.number == static_cast<double>(static_cast<long>(v.number)))
                jsonInteger(json, static_cast<long>(v.number));
            else
                jsonNumber(json, v.number, "%.6g");
        }
        jsonEnd(json);
        jsonEnd(json);
    }
    jsonEnd(json);
}

void jsonStringField(Json *json, const char *key, const std::string &text, bool highEscaped)
{
    jsonKey(json, key);
    jsonString(json, text, highEscaped);
}

void jsonNumberField(Json *json, const char *key, double value, const char *format)
{
    jsonKey(json, key);
    jsonNumber(json, value, format);
}

void jsonIntegerField(Json *json, const char *key, long value)
{
    jsonKey(json, key);
    jsonInteger(json, value);
}

void jsonBoolField(Json *json, const char *key, bool value)
{
    jsonKey(json, key);
    jsonBool(json, value);
}
