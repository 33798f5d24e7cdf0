/*
 * Turns hexadecimal text into a number, each digit moving the earlier ones up by 16 ("0x1F" gives
 * 31); *value stays untouched on failure.
 */
#include "model/digits.h"

bool parseHex(const std::string &text, std::size_t maxDigits, long *value)
{
    std::size_t from = text.compare(0, 2, "0x") == 0 || text.compare(0, 2, "0X") == 0 ? 2 : 0;
    if (text.size() == from || text.size() - from > maxDigits)
        return false;
    long v = 0;
    for (std::size_t i = from; i < text.size(); i++) {
        int d = hexDigit(text[i]);
        if (d < 0)
            return false;
        v = v * 16 + d;
    }
    *value = v;
    return true;
}
