/*
 * Maps the machine's character codes to UTF-8 and back through a single table indexed by code, in
 * which codes without a glyph hold a space. Code to text is a plain lookup; pc6001Text adds the
 * trimming of a row, and pc6001Lines cuts a stream of codes into rows and passes them to it. For
 * the way back, pc6001Codes tries the codes that codesLeadingWith lists for the next byte of the
 * text.
 */
#include "model/charset.h"

#include <cstring>

namespace {

// What the machine's font shows for each code, read off its glyphs.
const char *const characters[256] = {
    " ", "月", "火", "水", "木", "金", "土", "日",
    "年", "円", "時", "分", "秒", "百", "千", "万",
    "π", "┴", "┬", "┤", "├", "┼", "│", "─",
    "┌", "┐", "└", "┘", "×", "大", "中", "小",
    " ", "!", "\"", "#", "$", "%", "&", "'",
    "(", ")", "*", "+", ",", "-", ".", "/",
    "0", "1", "2", "3", "4", "5", "6", "7",
    "8", "9", ":", ";", "<", "=", ">", "?",
    "@", "A", "B", "C", "D", "E", "F", "G",
    "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W",
    "X", "Y", "Z", "[", "¥", "]", "^", "_",
    " ", "a", "b", "c", "d", "e", "f", "g",
    "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w",
    "x", "y", "z", "{", "|", "}", "~", " ",
    "♠", "♥", "♣", "♦", "○", "●", "を", "ぁ",
    "ぃ", "ぅ", "ぇ", "ぉ", "ゃ", "ゅ", "ょ", "っ",
    " ", "あ", "い", "う", "え", "お", "か", "き",
    "く", "け", "こ", "さ", "し", "す", "せ", "そ",
    " ", "｡", "｢", "｣", "､", "･", "ｦ", "ｧ",
    "ｨ", "ｩ", "ｪ", "ｫ", "ｬ", "ｭ", "ｮ", "ｯ",
    "ｰ", "ｱ", "ｲ", "ｳ", "ｴ", "ｵ", "ｶ", "ｷ",
    "ｸ", "ｹ", "ｺ", "ｻ", "ｼ", "ｽ", "ｾ", "ｿ",
    "ﾀ", "ﾁ", "ﾂ", "ﾃ", "ﾄ", "ﾅ", "ﾆ", "ﾇ",
    "ﾈ", "ﾉ", "ﾊ", "ﾋ", "ﾌ", "ﾍ", "ﾎ", "ﾏ",
    "ﾐ", "ﾑ", "ﾒ", "ﾓ", "ﾔ", "ﾕ", "ﾖ", "ﾗ",
    "ﾘ", "ﾙ", "ﾚ", "ﾛ", "ﾜ", "ﾝ", "ﾞ", "ﾟ",
    "た", "ち", "つ", "て", "と", "な", "に", "ぬ",
    "ね", "の", "は", "ひ", "ふ", "へ", "ほ", "ま",
    "み", "む", "め", "も", "や", "ゆ", "よ", "ら",
    "り", "る", "れ", "ろ", "わ", "ん", " ", " ",
};

} // namespace

const char *pc6001Char(unsigned char code)
{
    return characters[code];
}

std::string pc6001Text(const unsigned char *codes, std::size_t count)
{
    std::string text;
    // A length in bytes up to the last character that is not blank, where any blank glyph counts
    // as blank, not just 0x20. A row of blanks alone gives an empty string.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; i++) {
        text += characters[codes[i]];
        if (std::strcmp(characters[codes[i]], " ") != 0)
            kept = text.size();
    }
    text.resize(kept);
    return text;
}

// The codes whose character begins with each byte, so that a text is
// read in time of its length.
static const std::vector<int> &codesLeadingWith(unsigned char lead)
{
    // Built on the first call and kept, so the returned references stay valid. Only 0x20 stands
    // for a space: the first of equal matches wins in pc6001Codes, and a space would else become
    // 0x00.
    static const std::vector<std::vector<int>> table = [] {
        std::vector<std::vector<int>> t(256);
        for (int code = 0; code < 256; code++) {
            const char *c = characters[code];
            // A blank is the space, 0x20.
            if (*c != '\0' && (code == 0x20 || std::strcmp(c, " ") != 0))
                t[static_cast<unsigned char>(c[0])].push_back(code);
        }
        return t;
    }();
    return table[lead];
}

bool pc6001Codes(const std::string &text, std::vector<unsigned char> *codes)
{
    codes->clear();
    std::size_t at = 0;
    while (at < text.size()) {
        // The longest character of the table that stands here.
        int found = -1;
        std::size_t length = 0;
        for (int code : codesLeadingWith(static_cast<unsigned char>(text[at]))) {
            const char *c = characters[code];
            std::size_t n = std::strlen(c);
            // Kana share their first byte, so the whole character is compared. The comparison
            // stops at the text's end, so a sequence cut short there matches nothing.
            if (n > length && text.compare(at, n, c) == 0) {
                found = code;
                length = n;
            }
        }
        if (found < 0)
            return false;
        codes->push_back(static_cast<unsigned char>(found));
        at += length;
    }
    return true;
}

std::string pc6001Lines(const unsigned char *codes, std::size_t count)
{
    std::string text;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= count; i++) {
        // The loop runs one step past the last code to flush an unended line, so i == count must
        // be tested before codes[i] is read.
        bool end = i == count || codes[i] == '\r' || codes[i] == '\n';
        if (!end)
            continue;
        if (i > from)
            text += pc6001Text(codes + from, i - from);
        // A, CR, LF, B gives two ended lines, and a CR as the last code adds no further empty
        // line.
        if (i < count || i > from)
            text += "\n";
        if (i + 1 < count && codes[i] == '\r' && codes[i + 1] == '\n')
            i++;
        from = i + 1;
    }
    return text;
}
