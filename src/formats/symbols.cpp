/*
 * Splits a listing into lines and lines into words, and keeps each line that fits one of three
 * shapes as a name with its value. readSymbols drives this: words cuts the line, symbolOf tries
 * the shapes in a fixed order, and isName and hexValue refuse words that cannot be a name or a
 * number. The lookups then work on the finished list alone: findSymbol wants the exact name, while
 * nearestSymbols ranks the names by edit distance. Nothing is shared between calls.
 */
#include "formats/symbols.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace {

bool nameChar(char c, bool first)
{
    unsigned char u = static_cast<unsigned char>(c);
    return std::isalpha(u) || c == '_' || c == '.' || c == '$' || c == '?' || c == '@' ||
           (!first && std::isdigit(u));
}

bool isName(const std::string &word)
{
    if (word.empty() || word.size() > 255 || !nameChar(word[0], true))
        return false;
    for (char c : word)
        if (!nameChar(c, false))
            return false;
    // sdld's area rows and headings start with a word too; a name has
    // one letter or underscore at least.
    return std::any_of(word.begin(), word.end(),
                       [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; });
}

// Hex digits with an optional 0x before them or H after them, up to
// eight digits (a map's width).
bool hexValue(std::string word, long *value)
{
    // Only one mark is taken off: 0x841B and 0841BH both give 33819, but 0x841BH keeps its H and
    // fails the digit test below. *value is written only on success.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X'))
        word = word.substr(2);
    else if (word.size() > 1 && (word.back() == 'h' || word.back() == 'H'))
        word.pop_back();
    if (word.empty() || word.size() > 8)
        return false;
    long v = 0;
    for (char c : word) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        v = v * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    *value = v;
    return true;
}

std::vector<std::string> words(const unsigned char *begin, const unsigned char *end)
{
    std::vector<std::string> out;
    std::string word;
    for (const unsigned char *p = begin; p != end; ++p) {
        // A carriage return counts as a blank, so lines ending in CR LF leave no stray character
        // on their last word.
        if (*p == ' ' || *p == '\t' || *p == '\r') {
            if (!word.empty())
                out.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(*p);
        }
    }
    if (!word.empty())
        out.push_back(word);
    return out;
}

// One line as one of the three shapes.
bool symbolOf(const std::vector<std::string> &w, Symbol *symbol)
{
    // The order of the tests matters. In "FACE EQU 0841BH" the first word is also four hex digits
    // and EQU passes as a name, so the map test, if it came first, would give a symbol EQU of
    // value 0xFACE.
    long value;
    // .noi: DEF name 0x841B
    if (w.size() == 3 && w[0] == "DEF" && isName(w[1]) && hexValue(w[2], &value)) {
        *symbol = Symbol{w[1], value};
        return true;
    }
    // pasmo: name EQU 0841BH (a label, or a value given by EQU)
    if (w.size() == 3 && (w[1] == "EQU" || w[1] == "equ") && isName(w[0]) && w[2].size() > 1 &&
        (w[2].back() == 'H' || w[2].back() == 'h') && hexValue(w[2], &value)) {
        *symbol = Symbol{w[0], value};
        return true;
    }
    // .map: 0000841B  _main  module; the value's digits, then the name.
    if (w.size() >= 2 && w.size() <= 3 && w[0].size() >= 4 && w[0].size() <= 8 &&
        w[0].find_first_not_of("0123456789abcdefABCDEF") == std::string::npos && isName(w[1]) &&
        hexValue(w[0], &value)) {
        *symbol = Symbol{w[1], value};
        return true;
    }
    return false;
}

std::string lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Counts the insertions, deletions and replacements that turn a into b, keeping one row of the
// table: row[j] is the cost of reaching the first j characters of b. From "ab" to "b" the row goes
// 0 1, then 1 1, then 2 1, so the answer is 1.
std::size_t edits(const std::string &a, const std::string &b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); j++)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); i++) {
        // Holds the previous row's value at j - 1, which the loop has overwritten by the time it
        // is needed.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); j++) {
            std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace

bool readSymbols(const unsigned char *text, std::size_t size, std::vector<Symbol> *symbols, std::string *why)
{
    symbols->clear();
    std::size_t at = 0;
    while (at < size) {
        std::size_t end = at;
        while (end < size && text[end] != '\n')
            end++;
        Symbol symbol;
        if (symbolOf(words(text + at, text + end), &symbol))
            symbols->push_back(symbol);
        // Steps over the newline; after a last line without one, at passes size and the loop ends.
        at = end + 1;
    }
    if (symbols->empty()) {
        *why = "holds no symbols: give the linker's .map or .noi file, or pasmo's symbol file";
        return false;
    }
    return true;
}

// Of several symbols with the same name the first in the file wins. The pointer points into
// symbols, so it holds only while that vector is left unchanged.
const Symbol *findSymbol(const std::vector<Symbol> &symbols, const std::string &name)
{
    for (const Symbol &s : symbols)
        if (s.name == name)
            return &s;
    return nullptr;
}

std::vector<std::string> nearestSymbols(const std::vector<Symbol> &symbols, const std::string &name,
                                        std::size_t count)
{
    std::vector<std::pair<std::size_t, std::string>> ranked;
    std::set<std::string> seen;
    std::string wanted = lower(name);
    // A name listed twice takes one place among the answers.
    for (const Symbol &s : symbols)
        if (seen.insert(s.name).second)
            ranked.emplace_back(edits(wanted, lower(s.name)), s.name);
    // A stable sort leaves names at equal distance in file order. No distance is too great, so
    // even unlike names are returned when count allows.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const std::pair<std::size_t, std::string> &a, const std::pair<std::size_t, std::string> &b) {
                         return a.first < b.first;
                     });
    std::vector<std::string> out;
    for (std::size_t i = 0; i < ranked.size() && i < count; i++)
        out.push_back(ranked[i].second);
    return out;
}
