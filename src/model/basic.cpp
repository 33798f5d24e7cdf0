/*
 * Turns a typed BASIC line into the bytes stored for it, turns stored bytes back into LIST's text,
 * and searches a stored line for what it asks of the machine. All three rest on one table, in
 * which a keyword's index plus 0x80 is its token, so moving or inserting an entry changes tokens.
 * crunchLine asks matchKeyword wherever a keyword may begin; listText goes the other way through
 * basicKeyword. scanBasicLine adds to the caller's BasicUse and compares with what is there, so
 * that struct must hold its starting values before the first line.
 */
#include "model/basic.h"

#include "model/charset.h"

#include <cstdio>
#include <cstring>

namespace {

const unsigned char firstToken = 0x80;
const unsigned char tokenGoto = 0x88;

// \xNN, which the tokenizer reads back as the byte itself.
std::string escapedByte(unsigned char b)
{
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02X", b);
    return escape;
}

// The keywords from 0x80 on, in token order as the ROMs' CMDNAME,
// CMDNAMEEX (mode 5), FNCNAME and FNCNAMEEX (mode 5) list them. The
// tokenizer tries them in this order, which is the ROMs' search order too.
const char *const keywords[] = {
    // 0x80
    "END", "FOR", "NEXT", "DATA", "INPUT", "DIM", "READ", "LET",
    "GOTO", "RUN", "IF", "RESTORE", "GOSUB", "RETURN", "REM", "STOP",
    // 0x90
    "OUT", "ON", "LPRINT", "DEF", "POKE", "PRINT", "CONT", "LIST",
    "LLIST", "CLEAR", "COLOR", "PSET", "PRESET", "LINE", "PAINT", "SCREEN",
    // 0xA0
    "CLS", "LOCATE", "CONSOLE", "CLOAD", "CSAVE", "EXEC", "SOUND", "PLAY",
    "KEY", "LCOPY", "NEW", "RENUM", "CIRCLE", "GET", "PUT", "BLOAD",
    // 0xB0
    "BSAVE", "FILES", "LFILES", "LOAD", "MERGE", "NAME", "SAVE", "FIELD",
    "LSET", "RSET", "OPEN", "CLOSE", "DSKO$", "KILL", "TALK", "MON",
    // 0xC0
    "KANJI", "DELETE", "TAB(", "TO", "FN", "SPC(", "INKEY$", "THEN",
    "NOT", "STEP", "+", "-", "*", "/", "^", "AND",
    // 0xD0
    "OR", ">", "=", "<", "SGN", "INT", "ABS", "USR",
    "FRE", "INP", "LPOS", "POS", "SQR", "RND", "LOG", "EXP",
    // 0xE0
    "COS", "SIN", "TAN", "PEEK", "LEN", "HEX$", "STR$", "VAL",
    "ASC", "CHR$", "LEFT$", "RIGHT$", "MID$", "POINT", "CSRLIN", "STICK",
    // 0xF0
    "STRIG", "TIME", "PAD", "DSKI$", "LOF", "LOC", "EOF", "DSKF",
    "CVS", "MKS$",
};

const int keywordCount = static_cast<int>(sizeof keywords / sizeof keywords[0]);

// Covers RENUM (0xAB) to DELETE (0xC1) and PAD (0xF2) onward. It is true for 0xFA to 0xFF too,
// where the table has no keyword, so a caller must check separately that one exists.
bool mode5Only(unsigned char token)
{
    return (token >= 0xAB && token <= 0xC1) || token >= 0xF2;
}

unsigned char upper(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// The token whose keyword the typed characters spell from at, as the ROM
// finds it: first in table order, GOTO also with spaces inside. Sets *end
// past the keyword.
int matchKeyword(const std::vector<TypedChar> &typed, std::size_t at, BasicDialect dialect, std::size_t *end)
{
    unsigned char first = upper(typed[at].code);
    // The first match wins, not the longest, so the table's order decides: LOCATE (0xA1) stands
    // before LOC (0xF5), or LOCATE would be read as LOC and the letters ATE.
    for (int i = 0; i < keywordCount; i++) {
        unsigned char token = static_cast<unsigned char>(firstToken + i);
        if (dialect == basicN60 && mode5Only(token))
            continue;
        const char *word = keywords[i];
        if (static_cast<unsigned char>(word[0]) != first)
            continue;
        std::size_t j = at + 1;
        const char *w = word + 1;
        for (; *w != 0; w++, j++) {
            // Spaces are passed only before the second and later letters of GOTO, so GO TO gives
            // 0x88 while spaces after its last letter stay in the line. A verbatim space ends the
            // match.
            while (token == tokenGoto && j < typed.size() && !typed[j].verbatim && typed[j].code == ' ')
                j++;
            if (j >= typed.size() || typed[j].verbatim || upper(typed[j].code) != static_cast<unsigned char>(*w))
                break;
        }
        if (*w == 0) {
            *end = j;
            return token;
        }
    }
    return -1;
}

// Appends one stored byte as LIST shows it; returns how many bytes it took.
std::size_t listByte(const unsigned char *text, std::size_t size, std::size_t at, std::string *out)
{
    unsigned char b = text[at];
    // 0x14 announces a graphic character whose code is stored 0x30 higher: 0x14 0x31 shows code
    // 0x01. If the second byte is outside 0x31 to 0x4F, or there is none, 0x14 is shown alone as
    // \x14 and the next byte is listed by itself.
    if (b == 0x14 && at + 1 < size) {
        unsigned char code = static_cast<unsigned char>(text[at + 1] - 0x30);
        if (code >= 0x01 && code <= 0x1F) {
            *out += pc6001Char(code);
            return 2;
        }
    }
    *out += shownByte(b);
    return 1;
}

// A decimal or &H literal at text[*at], spaces before it passed over.
bool literal(const unsigned char *text, std::size_t size, std::size_t *at, long *value)
{
    // Works on a copy of the position, so *at and *value stay untouched when no literal is found.
    std::size_t i = *at;
    while (i < size && text[i] == ' ')
        i++;
    // In stored text a minus is the token 0xCB, not the character. A negative value wraps to 16
    // bits, so -8192 becomes 57344 (0xE000).
    bool negative = i < size && text[i] == tokenMinus;
    if (negative)
        i++;
    long v = 0;
    std::size_t from = i;
    if (i + 1 < size && text[i] == '&' && upper(text[i + 1]) == 'H') {
        i += 2;
        from = i;
        for (; i < size && i - from < 4; i++) {
            unsigned char c = upper(text[i]);
            int digit = isDigit(c) ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0)
                break;
            v = v * 16 + digit;
        }
    } else {
        // Stopping once v passes 65535 keeps a long row of digits from overflowing; 65536 is then
        // refused below.
        for (; i < size && isDigit(text[i]) && v <= 65535; i++)
            v = v * 10 + (text[i] - '0');
    }
    if (i == from || v > 65535)
        return false;
    *value = negative ? 65536 - v : v;
    *at = i;
    return true;
}

bool comma(const unsigned char *text, std::size_t size, std::size_t *at)
{
    std::size_t i = *at;
    while (i < size && text[i] == ' ')
        i++;
    if (i >= size || text[i] != ',')
        return false;
    *at = i + 1;
    return true;
}

} // namespace

std::string shownByte(unsigned char b)
{
    // Control codes are escaped although the font has glyphs for 0x01 to 0x1F, which stored text
    // reaches through 0x14. Codes with a blank glyph, such as 0x60, are escaped too, as they would
    // otherwise look like a space.
    bool shows = b == ' ' || (b > ' ' && b != 0x7F && std::strcmp(pc6001Char(b), " ") != 0);
    return shows ? pc6001Char(b) : escapedByte(b);
}

BasicDialect dialectOfMode(int mode)
{
    return mode == 5 ? basicN66 : basicN60;
}

const char *basicKeyword(unsigned char token, BasicDialect dialect)
{
    if (token < firstToken || token - firstToken >= keywordCount)
        return nullptr;
    if (dialect == basicN60 && mode5Only(token))
        return nullptr;
    return keywords[token - firstToken];
}

int crunchLine(const std::vector<TypedChar> &typed, BasicDialect dialect, std::vector<unsigned char> *stored)
{
    stored->clear();
    std::size_t i = 0;
    // Copies as they stand up to the end, or past a stop character outside
    // quotes: the rest of a string ("), of DATA (:) or of REM (none).
    auto copy = [&](int stop, int quotes) {
        // Quotes are counted by parity. A string starts at 1, so its closing quote makes 2 and
        // stops the copy; DATA starts at 0, so a colon between quotes does not end it; REM's stop
        // of -1 equals no code.
        while (i < typed.size()) {
            unsigned char c = typed[i++].code;
            stored->push_back(c);
            if (typed[i - 1].verbatim)
                continue;
            if (c == '"')
                quotes++;
            if (quotes % 2 == 0 && c == stop)
                return;
        }
    };
    while (i < typed.size()) {
        const TypedChar &t = typed[i];
        unsigned char c = t.code;
        // The verbatim test comes first, so a byte given as such passes even at 0x80 or above.
        // From '*' on, a character may be an operator with a token of its own and has to go
        // through the table.
        if (t.verbatim || isDigit(c) || (c < '*' && c != '"' && c != 0x14)) {
            stored->push_back(c);
            i++;
        } else if (c >= 0x80) {
            // Stored as it is, such a code would be taken for a token: katakana 0xB1 would list as
            // FILES. *stored keeps what came before it.
            return static_cast<int>(i);
        } else if (c == '"') {
            stored->push_back(c);
            i++;
            copy('"', 1);
        } else if (c == 0x14) {
            // A graphic character: its code follows.
            stored->push_back(c);
            if (++i < typed.size())
                stored->push_back(typed[i++].code);
        } else if (c == '?') {
            stored->push_back(tokenPrint);
            i++;
        } else {
            std::size_t end = i + 1;
            int token = matchKeyword(typed, i, dialect, &end);
            if (token < 0) {
                // One letter is stored and the search starts again at the next, so keywords are
                // found inside words: SCORE is stored as S, C, the token of OR and E.
                stored->push_back(upper(c));
                i++;
                continue;
            }
            stored->push_back(static_cast<unsigned char>(token));
            i = end;
            if (token == tokenRem)
                copy(-1, 1);
            else if (token == tokenData)
                copy(':', 0);
        }
    }
    return -1;
}

std::string listText(const unsigned char *text, std::size_t size)
{
    std::string out;
    bool quoted = false, data = false, rem = false;
    std::size_t i = 0;
    while (i < size) {
        unsigned char b = text[i];
        if (b == '"') {
            quoted = !quoted;
            out += '"';
            i++;
        } else if (quoted || data || rem || b < firstToken) {
            if (data && !quoted && b == ':')
                data = false;
            i += listByte(text, size, i, &out);
        } else {
            const char *word = basicKeyword(b, basicN66);
            if (word == nullptr) {
                // No keyword, and no character BASIC keeps here.
                out += escapedByte(b);
                i++;
                continue;
            }
            out += word;
            rem = b == tokenRem;
            data = b == tokenData;
            i++;
        }
    }
    return out;
}

void scanBasicLine(const unsigned char *text, std::size_t size, long line, BasicUse *use)
{
    bool quoted = false, data = false;
    for (std::size_t i = 0; i < size; i++) {
        unsigned char b = text[i];
        if (b == '"')
            quoted = !quoted;
        if (quoted || b == '"')
            continue;
        if (data) {
            data = b != ':';
            continue;
        }
        if (b == tokenRem)
            return;
        data = b == tokenData;
        if (b >= firstToken && mode5Only(b) && basicKeyword(b, basicN66) != nullptr && use->mode5Token == 0) {
            use->mode5Token = b;
            use->mode5Line = line;
        }
        std::size_t at = i + 1;
        long value = 0;
        if (b == tokenScreen) {
            // SCREEN mode, active page, shown page: either may be left out.
            long ignored;
            literal(text, size, &at, &ignored);
            // An argument left out makes literal fail without moving at, so the next comma is
            // still found: SCREEN 3,,2 gives 2.
            for (int arg = 0; arg < 2 && comma(text, size, &at); arg++) {
                if (literal(text, size, &at, &value) && value > use->screenPages && value <= 4) {
                    use->screenPages = static_cast<int>(value);
                    use->screenLine = line;
                }
            }
        } else if (b == tokenPoke && literal(text, size, &at, &value) && comma(text, size, &at)) {
            // The two vectors grow together, so equal indexes belong together. An address that is
            // an expression, as in POKE 100+X,0, fails at the comma and is not recorded.
            use->pokes.push_back(value);
            use->pokeLines.push_back(line);
        } else if ((b == tokenCload || b == tokenCsave) && use->tapeLine < 0) {
            std::size_t end = i + 1;
            bool inString = false;
            while (end < size && (inString || text[end] != ':')) {
                inString = text[end] == '"' ? !inString : inString;
                end++;
            }
            use->tapeLine = line;
            use->tapeText = listText(text + i, end - i);
        } else if (b == tokenClear) {
            // CLEAR strings, end: the end BASIC's memory is given.
            long strings;
            literal(text, size, &at, &strings);
            if (comma(text, size, &at) && literal(text, size, &at, &value) && value > use->clearAddress) {
                use->clearAddress = value;
                use->clearLine = line;
                // at stands just past the address here, so the text runs from the CLEAR token to
                // it, as in CLEAR 50,&HBFFF.
                use->clearText = listText(text + i, at - i);
            }
        }
    }
}
