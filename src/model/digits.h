// Hexadecimal digits, as every reader of the family spells them: HEX
// records, the literal of a loader line, addresses and bytes typed on a
// command line. One table, so that no two readers disagree about a digit.
#ifndef P6TAPE_MODEL_DIGITS_H
#define P6TAPE_MODEL_DIGITS_H

#include <cstddef>
#include <string>

namespace hexdigits {

struct Table {
    signed char value[256];
};

constexpr Table makeTable()
{
    Table table{};
    for (int c = 0; c < 256; c++)
        table.value[c] = -1;
    for (int c = '0'; c <= '9'; c++)
        table.value[c] = static_cast<signed char>(c - '0');
    for (int c = 'A'; c <= 'F'; c++)
        table.value[c] = static_cast<signed char>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; c++)
        table.value[c] = static_cast<signed char>(c - 'a' + 10);
    return table;
}

constexpr Table table = makeTable();

} // namespace hexdigits

// The value of one hexadecimal digit, or -1 for any other character.
constexpr int hexDigit(int c)
{
    return hexdigits::table.value[static_cast<unsigned char>(c)];
}

// Reads text as a hexadecimal number of 1 to maxDigits digits, with an
// optional 0x in front; false for anything else.
bool parseHex(const std::string &text, std::size_t maxDigits, long *value);

#endif
