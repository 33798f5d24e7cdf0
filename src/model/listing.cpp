/*
 * Turns a typed BASIC listing into the bytes of a program on tape, and tape names to and from
 * readable text. readListing has readLines cut the text into lines; readLine takes each one's
 * number, has nextCode turn its characters into machine codes and passes them to crunchLine for
 * the stored form. The sorted lines go on to programBytes, which chains them by address, and
 * programTape puts the mark and name in front. The first error ends the reading and comes back in
 * ListingError with a file line and column. Tape names are read through the same nextCode, so both
 * accept the same characters and \xNN bytes.
 */
#include "model/listing.h"

#include "model/charset.h"
#include "model/digits.h"
#include "model/tape.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The length of the UTF-8 character that begins with lead, or 0.
std::size_t utf8Length(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    // 0x80 to 0xBF only continue a character, and 0xC0 and 0xC1 could only begin an overlong form,
    // so none of them counts as a lead.
    if (lead >= 0xC2 && lead < 0xE0)
        return 2;
    if (lead >= 0xE0 && lead < 0xF0)
        return 3;
    // Leads from 0xF5 up would encode values beyond U+10FFFF, the end of Unicode.
    if (lead >= 0xF0 && lead < 0xF5)
        return 4;
    return 0;
}

// A voiced kana (が, パ) as the keyboard types it: the kana and then its
// mark (かﾞ, ﾊﾟ); empty for any other character.
std::string voicedAsTyped(const std::string &character)
{
    static const char *const typed[][2] = {
        {"が", "かﾞ"},
        {"ぎ", "きﾞ"},
        {"ぐ", "くﾞ"},
        {"げ", "けﾞ"},
        {"ご", "こﾞ"},
        {"ざ", "さﾞ"},
        {"じ", "しﾞ"},
        {"ず", "すﾞ"},
        {"ぜ", "せﾞ"},
        {"ぞ", "そﾞ"},
        {"だ", "たﾞ"},
        {"ぢ", "ちﾞ"},
        {"づ", "つﾞ"},
        {"で", "てﾞ"},
        {"ど", "とﾞ"},
        {"ば", "はﾞ"},
        {"び", "ひﾞ"},
        {"ぶ", "ふﾞ"},
        {"べ", "へﾞ"},
        {"ぼ", "ほﾞ"},
        {"ぱ", "はﾟ"},
        {"ぴ", "ひﾟ"},
        {"ぷ", "ふﾟ"},
        {"ぺ", "へﾟ"},
        {"ぽ", "ほﾟ"},
        {"ガ", "ｶﾞ"},
        {"ギ", "ｷﾞ"},
        {"グ", "ｸﾞ"},
        {"ゲ", "ｹﾞ"},
        {"ゴ", "ｺﾞ"},
        {"ザ", "ｻﾞ"},
        {"ジ", "ｼﾞ"},
        {"ズ", "ｽﾞ"},
        {"ゼ", "ｾﾞ"},
        {"ゾ", "ｿﾞ"},
        {"ダ", "ﾀﾞ"},
        {"ヂ", "ﾁﾞ"},
        {"ヅ", "ﾂﾞ"},
        {"デ", "ﾃﾞ"},
        {"ド", "ﾄﾞ"},
        {"バ", "ﾊﾞ"},
        {"ビ", "ﾋﾞ"},
        {"ブ", "ﾌﾞ"},
        {"ベ", "ﾍﾞ"},
        {"ボ", "ﾎﾞ"},
        {"パ", "ﾊﾟ"},
        {"ピ", "ﾋﾟ"},
        {"プ", "ﾌﾟ"},
        {"ペ", "ﾍﾟ"},
        {"ポ", "ﾎﾟ"},
        {"ヴ", "ｳﾞ"}};
    for (const auto &pair : typed)
        if (character == pair[0])
            return pair[1];
    return "";
}

// The next character of text at *at: the machine's code for it, or a byte
// given as \xNN. False with why where the machine has no code.
bool nextCode(const std::string &text, std::size_t *at, unsigned char *code, bool *verbatim, Problem *why)
{
    // The caller must see to it that *at is inside text. On success *at moves past what was read,
    // which is four bytes for \x41 and three for a kana in UTF-8.
    std::size_t i = *at;
    unsigned char c = static_cast<unsigned char>(text[i]);
    *verbatim = false;
    if (c == '\\') {
        // An escape needs all four of its bytes. With fewer, or with a wrong digit, high or low
        // stays -1 and the backslash is read alone: \xG1 gives 0x5C, and x, G and 1 follow as
        // ordinary characters.
        int high = i + 3 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') ? hexDigit(static_cast<unsigned char>(text[i + 2])) : -1;
        int low = high >= 0 ? hexDigit(static_cast<unsigned char>(text[i + 3])) : -1;
        if (low >= 0) {
            *code = static_cast<unsigned char>(high * 16 + low);
            *verbatim = true;
            *at = i + 4;
            // A zero byte ends a stored line in programBytes, so one inside the text would cut the
            // line short.
            if (*code == 0) {
                *why = problemOf(problemListingNul);
                return false;
            }
            return true;
        }
        // The machine's backslash key is its yen sign.
        *code = 0x5C;
        *at = i + 1;
        return true;
    }
    std::size_t length = utf8Length(c);
    // Checking the length against the end of text keeps a character cut off at the end from being
    // taken as whole.
    if (length == 0 || i + length > text.size()) {
        *why = problemOf(problemListingNotUtf8);
        return false;
    }
    std::string character = text.substr(i, length);
    std::vector<unsigned char> codes;
    // One character must give exactly one code here, since callers count a key and a column for
    // each call. Tab is refused whatever pc6001Codes says of it.
    if (character == "\t" || !pc6001Codes(character, &codes) || codes.size() != 1) {
        *why = problemOf(c < 0x20 ? problemListingControl : problemListingUnknownCharacter);
        addNumber(why, pv::code, c);
        addWords(why, pv::character, character);
        // For a voiced kana the problem also carries the two-character spelling, so that the
        // message can show what to type instead.
        std::string typed = voicedAsTyped(character);
        if (!typed.empty())
            addWords(why, pv::typedText, typed);
        return false;
    }
    *code = codes[0];
    *at = i + length;
    return true;
}

// Records the place of a problem and always returns false, so a reader can report and leave in one
// return statement.
bool fail(ListingError *error, int line, int column, Problem why)
{
    why.line = line;
    error->problem = why;
    error->line = line;
    error->column = column;
    return false;
}

Problem listingProblem(ProblemKind kind, const NumberValue *value = nullptr, long number = 0)
{
    // The number is used only when value says under which name to store it; otherwise it is
    // ignored.
    Problem p = problemOf(kind);
    if (value != nullptr)
        addNumber(&p, *value, static_cast<double>(number));
    return p;
}

// Reads one numbered line of the listing.
bool readLine(const std::string &text, int fileLine, BasicDialect dialect, ListingLine *out, ListingError *error)
{
    std::size_t at = 0;
    int column = 1;
    while (at < text.size() && text[at] == ' ') {
        at++;
        column++;
    }
    long number = 0;
    int numberColumn = column;
    bool digits = false;
    // The machine's number reader passes over spaces: "1 0 PRINT" is line 10.
    while (at < text.size() && ((text[at] >= '0' && text[at] <= '9') || (digits && text[at] == ' '))) {
        // Digits stop being added once the number is past the limit, so a long run of them cannot
        // overflow, yet the value stays too large and is refused below.
        if (text[at] != ' ' && number <= basicLineNumberMax)
            number = number * 10 + (text[at] - '0');
        // Spaces count as part of the number only after a first digit; the leading ones were
        // skipped above and are not counted as keys.
        digits = true;
        at++;
        column++;
    }
    if (!digits)
        return fail(error, fileLine, column, listingProblem(problemListingNoNumber));
    if (number > basicLineNumberMax)
        return fail(error, fileLine, numberColumn,
                    listingProblem(problemListingNumberTooLarge, &pv::most, basicLineNumberMax));
    while (at < text.size() && text[at] == ' ') {
        at++;
        column++;
    }
    // The machine takes the line off the screen without its trailing blanks.
    std::size_t end = text.size();
    while (end > at && text[end - 1] == ' ')
        end--;
    if (at == end)
        return fail(error, fileLine, column, listingProblem(problemListingLineEmpty, &pv::number, number));
    std::vector<TypedChar> typed;
    std::vector<int> columns;
    // What the keyboard gives: one character a key, from the number on.
    std::vector<int> keyColumns;
    // The keys of the number, and the spaces in and after it, are entered first. Spaces in front
    // of the number are left out, as they add nothing to the line.
    for (int c = numberColumn; c < column; c++)
        keyColumns.push_back(c);
    bool quoted = false;
    // Points at the first key beyond the limit. keyColumns must hold more than basicTypedMax
    // entries when this is called, which both callers have checked.
    auto tooLong = [&](int typedKeys) {
        Problem p = listingProblem(problemListingLineTooLong, &pv::number, number);
        addNumber(&p, pv::typed, typedKeys);
        addNumber(&p, pv::most, basicTypedMax);
        return fail(error, fileLine, keyColumns[static_cast<std::size_t>(basicTypedMax)], p);
    };
    while (at < end) {
        // Five keys a PRINT at the most that ? saves four of: past that,
        // nothing brings the line down to what the keyboard takes, and the
        // rest of a long line need not be read.
        if (keyColumns.size() > 5 * static_cast<std::size_t>(basicTypedMax))
            return tooLong(static_cast<int>(keyColumns.size()) +
                           static_cast<int>(std::count_if(text.begin() + static_cast<long>(at),
                                                          text.begin() + static_cast<long>(end), [](char c) {
                                                              // Bytes of the form 10xxxxxx continue a UTF-8
                                                              // character, so counting the others counts
                                                              // characters: か is three bytes but one key.
                                                              return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
                                                          })));
        unsigned char code = 0;
        bool verbatim = false;
        Problem why;
        if (!nextCode(text, &at, &code, &verbatim, &why))
            return fail(error, fileLine, column, why);
        // A byte given as \xNN is left as it is, so \x01 stays one byte, while a typed graphic
        // character with code 0x01 becomes 0x14 0x31.
        if (!verbatim && code >= 0x01 && code <= 0x1F) {
            // A graphic character reaches BASIC as 0x14 and its code + 0x30.
            typed.push_back({0x14, false});
            // The column is entered twice for the pair, since columns must run parallel to typed:
            // crunchLine's result is used as an index into it. keyColumns gets one entry, for it
            // is one key.
            columns.push_back(column);
            code = static_cast<unsigned char>(code + 0x30);
        }
        typed.push_back({code, verbatim});
        columns.push_back(column);
        keyColumns.push_back(column);
        if (!verbatim && code == '"')
            quoted = !quoted;
        column++;
    }
    int dropped = crunchLine(typed, dialect, &out->text);
    if (dropped >= 0)
        return fail(error, fileLine, columns[static_cast<std::size_t>(dropped)],
                    listingProblem(problemListingKanaDropped));
    // The PRINTs of a stored line, and whether a ' stands among its
    // statements.
    auto statements = [](const std::vector<unsigned char> &stored, bool *quote) {
        int prints = 0;
        // A PRINT token counts only as a statement: the same byte value in a string or in DATA is
        // plain text, and nothing after REM is looked at. A colon outside a string ends DATA.
        bool inString = false, inData = false;
        for (unsigned char c : stored) {
            if (c == '"')
                inString = !inString;
            else if (!inString && c == tokenRem)
                break;
            else if (!inString && c == tokenData)
                inData = true;
            else if (!inString && c == ':')
                inData = false;
            else if (!inString && !inData && c == tokenPrint)
                prints++;
            else if (!inString && !inData && c == '\'' && quote != nullptr)
                *quote = true;
        }
        return prints;
    };
    out->quoteComment = false;
    int prints = statements(out->text, &out->quoteComment);
    out->typed = static_cast<int>(keyColumns.size());
    // The fewest keys that give the stored line: its number's digits, and
    // what LIST shows of it with ? for each PRINT. It is the same for the
    // listing and for the machine's LIST of the tape made of it.
    std::string shown = listText(out->text.data(), out->text.size());
    int characters = static_cast<int>(std::count_if(shown.begin(), shown.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
    out->typedShort = static_cast<int>(std::to_string(number).size()) + characters - 4 * prints;
    // The shortest form decides, not the keys in the listing: a line typed too long is accepted if
    // ? would bring it within the limit.
    if (out->typedShort > basicTypedMax) {
        if (out->typed > basicTypedMax)
            return tooLong(out->typed);
        // Here the listing's own keys are within the limit, so there is no key to point at and the
        // error is put at column 1.
        Problem p = listingProblem(problemListingLineTooLong, &pv::number, number);
        addNumber(&p, pv::typed, out->typedShort);
        addNumber(&p, pv::most, basicTypedMax);
        return fail(error, fileLine, 1, p);
    }
    std::size_t length = std::to_string(number).size() + 1 + out->text.size();
    if (length > static_cast<std::size_t>(basicLineMax)) {
        Problem p = listingProblem(problemListingLineTooLong, &pv::number, number);
        addNumber(&p, pv::length, static_cast<double>(length));
        addNumber(&p, pv::most, basicLineMax);
        return fail(error, fileLine, 1, p);
    }
    out->number = number;
    out->fileLine = fileLine;
    // Only a first value; readListing settles it once all lines are read.
    out->relists = false;
    return true;
}

} // namespace

static bool readLines(const std::string &text, BasicDialect dialect, std::vector<ListingLine> *lines,
                      ListingError *error)
{
    lines->clear();
    // A UTF-8 byte order mark is skipped, or its first byte would stand where the line number is
    // expected.
    std::size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    int fileLine = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // Blank and # lines are counted too, so that reported lines match those an editor shows.
        fileLine++;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find_first_not_of(' ') == std::string::npos || line[line.find_first_not_of(' ')] == '#')
            continue;
        ListingLine read;
        if (!readLine(line, fileLine, dialect, &read, error))
            return false;
        lines->push_back(read);
    }
    std::stable_sort(lines->begin(), lines->end(),
                     [](const ListingLine &a, const ListingLine &b) { return a.number < b.number; });
    for (std::size_t i = 1; i < lines->size(); i++) {
        const ListingLine &a = (*lines)[i - 1], &b = (*lines)[i];
        if (a.number == b.number) {
            const ListingLine &later = a.fileLine > b.fileLine ? a : b;
            const ListingLine &earlier = a.fileLine > b.fileLine ? b : a;
            Problem p = listingProblem(problemListingLineTwice, &pv::number, a.number);
            addNumber(&p, pv::first, earlier.fileLine);
            return fail(error, later.fileLine, 1, p);
        }
    }
    return true;
}

bool typesBackTheSame(const unsigned char *text, std::size_t size, BasicDialect dialect)
{
    std::vector<ListingLine> again;
    ListingError error;
    // This must call readLines, not readListing, which calls this function for each line and would
    // recurse without end. The size is checked before again[0] is touched.
    return readLines(listLine(0, text, size), dialect, &again, &error) && again.size() == 1 &&
           again[0].text == std::vector<unsigned char>(text, text + size);
}

bool readListing(const std::string &text, BasicDialect dialect, std::vector<ListingLine> *lines,
                 ListingError *error)
{
    if (!readLines(text, dialect, lines, error))
        return false;
    for (ListingLine &line : *lines)
        line.relists = !typesBackTheSame(line.text.data(), line.text.size(), dialect);
    return true;
}

std::vector<unsigned char> programBytes(const std::vector<ListingLine> &lines, long start)
{
    std::vector<unsigned char> bytes;
    long address = start;
    for (const ListingLine &line : lines) {
        // The address of the following line: two bytes of link, two of number, the text and its
        // closing zero. A line at 1000 with 5 bytes of text gives 1010, stored low byte first as
        // 0xF2 0x03.
        long next = address + 4 + static_cast<long>(line.text.size()) + 1;
        bytes.push_back(static_cast<unsigned char>(next & 0xFF));
        bytes.push_back(static_cast<unsigned char>(next >> 8 & 0xFF));
        bytes.push_back(static_cast<unsigned char>(line.number & 0xFF));
        bytes.push_back(static_cast<unsigned char>(line.number >> 8));
        bytes.insert(bytes.end(), line.text.begin(), line.text.end());
        bytes.push_back(0);
        address = next;
    }
    // A link of zero ends the chain, so a program without lines is just these two bytes.
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

std::vector<unsigned char> programTape(const unsigned char name[6], const std::vector<unsigned char> &program)
{
    // The whole tape starts out as zeros, so the nine bytes left after the program need no writing
    // of their own.
    std::vector<unsigned char> tape(tapeHeaderLength + program.size() + 9, 0);
    std::memset(tape.data(), tapeMarkByte, tapeMarkLength);
    std::memcpy(tape.data() + tapeMarkLength, name, tapeNameLength);
    // The data pointer of an empty vector may be null, which memcpy must not be given even for
    // zero bytes.
    if (!program.empty())
        std::memcpy(tape.data() + tapeHeaderLength, program.data(), program.size());
    return tape;
}

std::string listLine(long number, const unsigned char *text, std::size_t size)
{
    return std::to_string(number) + " " + listText(text, size);
}

std::string shownName(const unsigned char name[6])
{
    int length = tapeNameLength;
    // Only the zeros that pad the end are removed; one between other bytes is kept and shown.
    while (length > 0 && name[length - 1] == 0)
        length--;
    std::string text;
    for (int i = 0; i < length; i++)
        text += shownByte(name[i]);
    return text;
}

std::string tapeNameWords(const unsigned char name[6])
{
    int length = tapeNameLength;
    while (length > 0 && name[length - 1] == 0)
        length--;
    // A name can be given to CLOAD only if it has at least one byte and all of them are printable
    // ASCII other than the quote, which would end the name early.
    bool typeable = length > 0;
    std::string text = "\"";
    for (int i = 0; i < length; i++) {
        if (name[i] >= 0x20 && name[i] < 0x7F && name[i] != '"') {
            text += static_cast<char>(name[i]);
        } else {
            // Room for the four characters of \xNN and the closing zero.
            char byte[8];
            std::snprintf(byte, sizeof byte, "\\x%02X", name[i]);
            text += byte;
            typeable = false;
        }
    }
    text += "\"";
    if (!typeable)
        return text + " (plain CLOAD loads it; CLOAD\"...\" cannot name it)";
    // The length is passed because a full name of six bytes has no zero to end it.
    return text + " (CLOAD or CLOAD\"" + std::string(reinterpret_cast<const char *>(name), static_cast<std::size_t>(length)) +
           "\" loads it)";
}

bool tapeName(const std::string &text, unsigned char name[6], std::string *why, std::size_t *kept)
{
    // Names shorter than six bytes are padded with zeros, which shownName and tapeNameWords strip
    // again.
    std::memset(name, 0, tapeNameLength);
    std::size_t at = 0;
    int count = 0;
    // kept also chooses how a long name is treated: with it ABCDEFGH becomes ABCDEF and *kept is
    // 6, without it the name is refused. *kept counts bytes of text, so a \xNN adds four.
    if (kept != nullptr)
        *kept = text.size();
    while (at < text.size()) {
        // As p6tape does, a longer name is cut to its first six.
        if (count == tapeNameLength && kept != nullptr) {
            *kept = at;
            break;
        }
        unsigned char code = 0;
        bool verbatim = false;
        Problem wrong;
        if (!nextCode(text, &at, &code, &verbatim, &wrong)) {
            *why = describe(wrong);
            return false;
        }
        // Reached with a full name only when kept is null; it must come before the store below,
        // which would otherwise write past name[5].
        if (count == tapeNameLength) {
            *why = "a tape name has at most six characters";
            return false;
        }
        // The same code is accepted when written as \xNN, since verbatim is then set.
        if (!verbatim && code < 0x20) {
            *why = "a tape name holds no graphic characters";
            return false;
        }
        name[count++] = code;
    }
    if (count == 0) {
        *why = "a tape name has at least one character";
        return false;
    }
    return true;
}
