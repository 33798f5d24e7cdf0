/*
 * Splits a command line into options, one per call of nextOption, and turns their arguments into
 * checked values. All scanning state lives in the caller's OptionScanner, so startOptions comes
 * first; once nextOption returns -1, index stands at the first argument left over. The parse
 * functions store a value only on success, so a default set beforehand survives a refused
 * argument.
 */
#include "cli/options.h"

#include "model/modes.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

void startOptions(OptionScanner *scan)
{
    *scan = OptionScanner{};
    scan->index = 1;
}

// Finds the word option that arg ("--name" or "--name=value") names.
static const LongOption *findLong(const char *arg, const LongOption *longs)
{
    static const LongOption everyProgram[] = {
        {"help", false, optionHelp}, {"version", false, optionVersion}, {nullptr, false, 0}};
    const char *name = arg + 2;
    // Only the part before "=" is compared, and in full: "--help=x" gives length 4 and finds help,
    // "--hel" does not.
    std::size_t length = std::strcspn(name, "=");
    // The program's own list comes first, so its entry wins over a built-in of the same name;
    // longs may be null.
    for (const LongOption *list : {longs, everyProgram})
        for (const LongOption *o = list; o != nullptr && o->name != nullptr; o++)
            if (std::strlen(o->name) == length && std::strncmp(o->name, name, length) == 0)
                return o;
    return nullptr;
}

int nextOption(OptionScanner *scan, int argc, char *argv[], const char *letters,
               const LongOption *longs)
{
    if (scan->groupPos == 0) {
        if (scan->index >= argc)
            return -1;
        const char *arg = argv[scan->index];
        if (arg[0] != '-' || arg[1] == '\0')
            return -1;
        if (std::strcmp(arg, "--") == 0) {
            scan->index++;
            scan->endSeen = true;
            return -1;
        }
        if (arg[1] == '-') {
            const LongOption *known = findLong(arg, longs);
            if (known != nullptr) {
                scan->word = arg;
                scan->missing = false;
                scan->wordKnown = true;
                scan->index++;
                const char *equals = std::strchr(arg, '=');
                // A value given to a word that takes none ends as '?' with missing false, which
                // tells it apart from an absent argument.
                if (!known->takesArgument) {
                    if (equals == nullptr)
                        return known->code;
                } else if (equals != nullptr) {
                    scan->argument = equals + 1;
                    return known->code;
                } else if (scan->index < argc) {
                    scan->argument = argv[scan->index++];
                    return known->code;
                } else {
                    scan->missing = true;
                }
                scan->error = '-';
                return '?';
            }
            // Any other word is read as letters, like getopt: "-" first.
        }
        scan->groupPos = 1;
    }

    const char *group = argv[scan->index];
    scan->word = group;
    scan->missing = false;
    scan->wordKnown = false;
    int letter = static_cast<unsigned char>(group[scan->groupPos++]);
    // In letters ':' is a mark, not an option, so it is kept from strchr, which would find the
    // mark.
    const char *known = letter == ':' ? nullptr : std::strchr(letters, letter);
    bool takesArgument = known != nullptr && known[1] == ':';
    const char *rest = group + scan->groupPos;

    // index moves on only when the group is used up. For "-12" the first call returns '1' and
    // leaves groupPos at 2, the second returns '2' and resets it. With "m:" in letters, "-m5" is
    // finished at once, rest being "5".
    if (takesArgument || *rest == '\0') {
        scan->index++;
        scan->groupPos = 0;
    }
    if (known == nullptr) {
        scan->error = letter;
        return '?';
    }
    if (takesArgument) {
        if (*rest != '\0') {
            scan->argument = rest;
        } else if (scan->index < argc) {
            scan->argument = argv[scan->index++];
        } else {
            scan->error = letter;
            scan->missing = true;
            return '?';
        }
    }
    return letter;
}

bool parseMode(const char *text, int *mode)
{
    long value = 0;
    if (!parseNumber(text, 1, 5, &value) || value == 3 || value == 4)
        return false;
    *mode = static_cast<int>(value);
    return true;
}

bool readModeOption(int code, const char *argument, int *mode, long *pages, std::string *why)
{
    why->clear();
    switch (code) {
    case '1':
    case '2':
    case '5':
        *mode = code - '0';
        return true;
    case 'm':
        // A refused argument still returns true, since the option was recognised; why carries the
        // complaint and mode keeps its old value.
        if (!parseMode(argument, mode))
            *why = std::string("the mode must be 1, 2 or 5, not ") + argument;
        return true;
    case 'p':
        if (pages == nullptr)
            return false;
        if (!parseNumber(argument, 1, mostPages, pages))
            *why = "the pages must be 1 to " + std::to_string(mostPages) + ", not " + argument;
        return true;
    default:
        return false;
    }
}

bool parseNumber(const char *text, long min, long max, long *value)
{
    // strtol would skip a leading space and accept a plus sign, and it reads empty text as 0
    // without an error.
    if (*text == '\0' || *text == ' ' || *text == '+')
        return false;
    char *end;
    // strtol sets errno on overflow but does not clear it, so an old value would look like a
    // failure.
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < min || v > max)
        return false;
    *value = v;
    return true;
}

bool isPlainDecimal(const char *text)
{
    int points = 0, digits = 0;
    for (const char *p = text; *p != '\0'; p++) {
        if (*p == '.')
            points++;
        else if (*p >= '0' && *p <= '9')
            digits++;
        else
            return false;
    }
    return digits > 0 && points <= 1;
}

bool parseSeconds(const char *text, double min, double max, double *value)
{
    // strtod alone would also take "1e3", "0x10", "inf" and "nan".
    if (!isPlainDecimal(text))
        return false;
    double v = std::strtod(text, nullptr);
    if (!(v >= min && v <= max))
        return false;
    *value = v;
    return true;
}

bool unescapeKeys(const char *text, std::string *out)
{
    out->clear();
    for (const char *p = text; *p != '\0'; p++) {
        if (*p != '\\') {
            *out += *p;
            continue;
        }
        // A backslash at the end of text brings p to the terminator, which matches no escape, so
        // the function returns before the loop can step past it.
        p++;
        if (*p == 'r')
            *out += '\r';
        else if (*p == 'n')
            *out += '\n';
        else if (*p == '\\')
            *out += '\\';
        else
            return false;
    }
    return true;
}
