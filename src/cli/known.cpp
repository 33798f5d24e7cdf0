/*
 * Connects the programs to the software lists: takes the two options, finds the lists, matches a
 * file against them and reports the result as text or JSON. cliFindKnown comes first and fills the
 * KnownLists that cliIdentify then searches; the matches it returns feed printKnown, jsonKnown and
 * knownAnswer. Matches reach their list, entry, part and rom through pointers, so what these point
 * to must outlive them. Both cliFindKnown and cliIdentify end their reading with warnBroken, which
 * keeps its place in the same KnownLists.
 */
#include "cli/known.h"

#include "model/problems.h"

// On false the settings are untouched and the program tries the option itself. The argument is
// kept as a pointer and not copied; a second --hashpath replaces the first.
bool applyKnownOption(const CliGiven &given, KnownSettings *s)
{
    if (given.code == optHashpath)
        s->hashpath = given.argument;
    else if (given.code == 'v')
        s->verbose = true;
    else
        return false;
    return true;
}

static std::string joinedFolders(const std::vector<std::string> &folders)
{
    std::string text;
    for (const std::string &f : folders)
        text += (text.empty() ? "" : ";") + f;
    return text.empty() ? "(none)" : text;
}

// brokenSaid counts the entries already warned of, so each is said once: after two warnings, a
// third entry added by a later read is the only one printed. This needs broken to grow at its end
// and never be reordered.
static void warnBroken(const CliProgram &program, KnownLists *known)
{
    for (; known->brokenSaid < known->broken.size(); known->brokenSaid++)
        cliWarn(program, "software list not read: " + known->broken[known->brokenSaid]);
}

void cliFindKnown(const CliProgram &program, const KnownSettings &s, bool whole, KnownLists *known)
{
    *known = findKnownLists(s.hashpath, whole || s.verbose);
    // Comes before the test of verbose, as a list that cannot be read is worth a warning without
    // -v too.
    warnBroken(program, known);
    if (!s.verbose)
        return;
    // Names the source in order of precedence: the option, then the ini file if one was found,
    // then the usual places.
    std::string from = s.hashpath != nullptr ? "--hashpath" : !known->ini.empty() ? known->ini + "'s hashpath"
                                                                                 : "MAME's usual places";
    std::fprintf(stderr, "%s: software lists looked for in %s: %s\n", program.name, from.c_str(),
                 joinedFolders(known->folders).c_str());
    for (const SoftwareList &l : known->lists)
        std::fprintf(stderr, "%s: software list %s read: %s, %s\n", program.name, l.name.c_str(),
                     l.path.c_str(), counted(static_cast<long>(l.software.size()), "entry", "entries").c_str());
    if (known->lists.empty())
        std::fprintf(stderr, "%s: no software list of the family found there\n", program.name);
}

std::vector<KnownMatch> cliIdentify(const CliProgram &program, const KnownSettings &s, KnownLists *known,
                                    const char *path, const unsigned char *bytes, std::size_t size, FileKind kind)
{
    // A recording is matched by its tape and needs no kind; all other files are matched together
    // with theirs.
    std::vector<KnownMatch> matches =
        kind == fileWav ? identifyTape(known, bytes, size) : identifyFile(known, bytes, size, kind);
    // Matching may have read lists that cliFindKnown left for later, so new failures can turn up
    // here.
    warnBroken(program, known);
    if (!s.verbose)
        return matches;
    if (matches.empty())
        std::fprintf(stderr, "%s: %s: no software list read knows it\n", program.name, path);
    // The strings made in these arguments live until the whole call ends, so their c_str()
    // pointers hold while it prints. Storing such a pointer in a variable first would leave it
    // dangling.
    for (const KnownMatch &m : matches)
        std::fprintf(stderr, "%s: %s: known: %s, by %s; usage %s\n", program.name, path, knownName(m).c_str(),
                     matchHowWords(m.how),
                     m.software->usage.empty() ? "not given" : ("\"" + m.software->usage + "\": " + usageWords(m.usage)).c_str());
    return matches;
}

void printKnown(std::FILE *out, const char *indent, const std::vector<KnownMatch> &matches)
{
    for (const KnownMatch &m : matches) {
        std::fprintf(out, "%sknown: %s, by %s\n", indent, knownName(m).c_str(), matchHowWords(m.how));
        // An entry without a usage text gets no usage line. The machine is added only when the
        // text could be read, because the mode has no meaning otherwise.
        if (!m.software->usage.empty())
            std::fprintf(out, "%susage: \"%s\": %s%s\n", indent, m.software->usage.c_str(), usageWords(m.usage).c_str(),
                         m.usage.read ? (std::string("; needs ") + usageMachine(m.usage.mode)).c_str() : "");
    }
}

void jsonKnownLists(Json *j, const KnownLists &known)
{
    jsonKey(j, "softwareLists");
    jsonBegin(j, '{');
    jsonKey(j, "folders");
    jsonBegin(j, '[', true);
    for (const std::string &f : known.folders)
        jsonString(j, f);
    jsonEnd(j);
    // Left out when no ini file was found, whereas "read" and "broken" are written even when
    // empty, as [].
    if (!known.ini.empty())
        jsonStringField(j, "ini", known.ini);
    jsonKey(j, "read");
    jsonBegin(j, '[');
    for (const SoftwareList &l : known.lists) {
        jsonBegin(j, '{', true);
        jsonStringField(j, "name", l.name);
        jsonStringField(j, "path", l.path);
        // Counts the entries held at this moment, so the lists must have been read in full before,
        // by calling cliFindKnown with whole or -v.
        jsonIntegerField(j, "entries", static_cast<long>(l.software.size()));
        jsonEnd(j);
    }
    jsonEnd(j);
    jsonKey(j, "broken");
    jsonBegin(j, '[');
    for (const std::string &b : known.broken)
        jsonString(j, b);
    jsonEnd(j);
    jsonEnd(j);
}

void jsonKnown(Json *j, const std::vector<KnownMatch> &matches)
{
    jsonKey(j, "known");
    jsonBegin(j, '[');
    for (const KnownMatch &m : matches) {
        jsonBegin(j, '{');
        jsonStringField(j, "list", m.list->name);
        jsonStringField(j, "software", m.software->name);
        jsonStringField(j, "description", m.software->description);
        jsonStringField(j, "year", m.software->year);
        jsonStringField(j, "publisher", m.software->publisher);
        jsonStringField(j, "part", m.part->name);
        jsonStringField(j, "partId", m.part->partId);
        jsonStringField(j, "file", m.rom->name);
        jsonStringField(j, "match", matchHowName(m.how));
        jsonStringField(j, "usage", m.software->usage);
        // The answer has two shapes, and "read" tells which: true brings mode, pages, machine and
        // runs, false brings only why. A script has to look at "read" first.
        jsonKey(j, "answer");
        jsonBegin(j, '{', true);
        jsonBoolField(j, "read", m.usage.read);
        if (m.usage.read) {
            jsonIntegerField(j, "mode", m.usage.mode);
            jsonIntegerField(j, "pages", m.usage.pages);
            jsonStringField(j, "machine", usageMachine(m.usage.mode));
            jsonBoolField(j, "runs", usageModeRuns(m.usage.mode));
        } else {
            jsonStringField(j, "why", m.usage.why);
        }
        jsonEnd(j);
        jsonEnd(j);
    }
    jsonEnd(j);
}

// The first match that knownStart accepts wins, so the order of the matches counts; those without
// a usable answer are passed over. *words is set only when the result is true.
bool knownAnswer(const std::vector<KnownMatch> &matches, int *mode, int *pages, std::string *words)
{
    for (const KnownMatch &m : matches)
        if (knownStart(m, mode, pages)) {
            *words = knownSource(m);
            return true;
        }
    return false;
}
