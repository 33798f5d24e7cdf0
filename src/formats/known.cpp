/*
 * Finds MAME's software lists on disk and tells which of their roms a tape, cartridge or other
 * file is, by size and SHA-1. The folders come from the path given, else from the first mame.ini
 * that can be read, else from the default ones. A list is parsed at once or kept pending with the
 * sizes its text names, to be parsed when a file of a fitting size is asked about. Identifying
 * therefore reads pending lists first and compares digests after. Matches point into the
 * KnownLists they came from, which must outlive them.
 */
#include "formats/known.h"

#include "formats/digest.h"
#include "formats/p6t.h"
#include "formats/rom.h"
#include "model/tape.h"
#include "platform/files.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

// $NAME and ${NAME} replaced by the environment's value, as MAME does in
// its paths.
static std::string withEnvironment(const std::string &path)
{
    // A variable's value goes straight to out and is not scanned again, so a $ within it stays as
    // it is. A variable that is not set leaves nothing.
    std::string out;
    for (std::size_t i = 0; i < path.size(); i++) {
        if (path[i] != '$') {
            out += path[i];
            continue;
        }
        bool braced = i + 1 < path.size() && path[i + 1] == '{';
        std::size_t from = i + (braced ? 2 : 1), to = from;
        while (to < path.size() && (std::isalnum(static_cast<unsigned char>(path[to])) || path[to] == '_'))
            to++;
        // With no name after the $, or a brace not closed right after the name, the $ is kept as
        // plain text and the loop goes on with the next character: "${A-B}" comes out unchanged.
        if (to == from || (braced && (to >= path.size() || path[to] != '}'))) {
            out += path[i];
            continue;
        }
        const char *value = std::getenv(path.substr(from, to - from).c_str());
        out += value != nullptr ? value : "";
        // Leaves i on the last character used, since the loop steps on from there: the closing
        // brace, or the E of "$HOME/hash".
        i = braced ? to : to - 1;
    }
    return out;
}

static std::vector<std::string> splitPath(const std::string &path)
{
    std::vector<std::string> folders;
    std::size_t from = 0;
    for (;;) {
        std::size_t semi = path.find(';', from);
        // The path is cut at its semicolons before variables are replaced, so a semicolon inside a
        // variable's value does not split a folder.
        std::string folder = withEnvironment(path.substr(from, semi == std::string::npos ? std::string::npos : semi - from));
        // The order is kept, as the first folder holding a list wins: "a;;b;a" gives a, then b.
        // Dropping empty names, also those a missing variable leaves, keeps joined from making a
        // path at the root.
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
        if (semi == std::string::npos)
            return folders;
        from = semi + 1;
    }
}

std::string iniHashpath(const std::string &ini)
{
    std::size_t p = 0;
    while (p < ini.size()) {
        std::size_t end = ini.find('\n', p);
        std::string line = ini.substr(p, end == std::string::npos ? std::string::npos : end - p);
        p = end == std::string::npos ? ini.size() : end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        // The blank required at index 8 shuts out longer names that begin with hashpath, and the
        // size test allows line[8] to be read. A hashpath without a value has lost its blanks by
        // now and is passed over, so a later line may still give one.
        if (line.compare(0, 8, "hashpath") != 0 || line.size() < 9 || (line[8] != ' ' && line[8] != '\t'))
            continue;
        std::size_t v = 8;
        while (v < line.size() && (line[v] == ' ' || line[v] == '\t'))
            v++;
        std::string value = line.substr(v);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return "";
}

static std::string joined(const std::string &folder, const std::string &name)
{
    if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
        return folder + name;
    return folder + "/" + name;
}

// Every size="N" the text holds, of a rom or not: more is no harm.
static std::vector<long> sizesNamed(const std::vector<unsigned char> &bytes)
{
    std::vector<long> sizes;
    static const char mark[] = "size=\"";
    const std::size_t n = sizeof mark - 1;
    for (std::size_t at = 0; at + n < bytes.size(); at++) {
        if (bytes[at] != 's' || std::memcmp(bytes.data() + at, mark, n) != 0)
            continue;
        long v = 0;
        std::size_t d = at + n;
        // Nine digits at most keep v within a long of 32 bits. A mark with no digit behind it
        // gives 0.
        while (d < bytes.size() && d - at - n < 9 && bytes[d] >= '0' && bytes[d] <= '9')
            v = v * 10 + (bytes[d++] - '0');
        sizes.push_back(v);
    }
    return sizes;
}

static void readList(KnownLists *known, const std::string &file, const std::vector<unsigned char> &bytes)
{
    SoftwareList list;
    std::string why;
    if (!readSoftwareList(bytes.data(), bytes.size(), &list, &why)) {
        // A list that does not parse is noted with its reason and gives no matches; the other
        // lists are still used.
        known->broken.push_back(file + ": " + why);
        return;
    }
    list.path = file;
    known->lists.push_back(list);
}

// Reads each list not read yet that names a size from low to high.
static void readPending(KnownLists *known, long low, long high)
{
    for (std::size_t i = 0; i < known->pending.size();) {
        const std::vector<long> &sizes = known->pending[i].sizes;
        bool wanted = false;
        for (long v : sizes)
            wanted = wanted || (v >= low && v <= high);
        if (!wanted) {
            i++;
            continue;
        }
        // Moved out first, since the erase destroys the element. The next list then stands at i,
        // so i does not advance. A list that fails to parse has left pending too, and is thus
        // reported once.
        PendingList list = std::move(known->pending[i]);
        known->pending.erase(known->pending.begin() + static_cast<long>(i));
        readList(known, list.path, list.bytes);
    }
}

KnownLists findKnownLists(const char *hashpath, bool readNow)
{
    KnownLists known;
    // readPending can add lists while matches from an earlier step of the same identification are
    // held; growing past the reserve would move the lists and leave those pointers dangling.
    known.lists.reserve(8); // more than the family has lists: matches point into them
    std::string path;
    if (hashpath != nullptr) {
        path = hashpath;
    } else {
        for (const std::string &folder : splitPath(mameIniFolders())) {
            std::string ini = joined(folder, "mame.ini");
            std::vector<unsigned char> bytes;
            int error = 0;
            if (!isRegularFile(ini.c_str()) || readWholeFile(ini.c_str(), &bytes, &error) != readOk)
                continue;
            // An ini that was read settles the path even where it names no hashpath: known.ini is
            // no longer empty, so the default folders below are not used.
            known.ini = ini;
            path = iniHashpath(std::string(bytes.begin(), bytes.end()));
            break;
        }
        if (known.ini.empty())
            path = mameHashFolders();
    }
    known.folders = splitPath(path);
    for (const char *const *name = familyLists; *name != nullptr; name++) {
        for (const std::string &folder : known.folders) {
            std::string file = joined(folder, std::string(*name) + ".xml");
            std::vector<unsigned char> bytes;
            int error = 0;
            if (!isRegularFile(file.c_str()))
                continue;
            int read = readWholeFile(file.c_str(), &bytes, &error);
            if (read != readOk)
                known.broken.push_back(file + ": " + (read == readTooLarge ? tooLargeWords("a software list") : "cannot be read"));
            else if (readNow)
                readList(&known, file, bytes);
            else
                known.pending.push_back({file, bytes, sizesNamed(bytes)});
            // The first folder that has the file decides for this name, even if its copy could not
            // be read or parsed; later folders are not tried.
            break;
        }
    }
    return known;
}

// Calls f with each rom of the lists, and the entry and part it is of.
template <typename F> static void eachRom(const KnownLists &known, F f)
{
    // f gets references to the stored elements, not to copies; addMatch depends on this when it
    // keeps their addresses.
    for (const SoftwareList &l : known.lists)
        for (const Software &s : l.software)
            for (const SoftwarePart &p : s.parts)
                for (const SoftwareRom &r : p.roms)
                    f(l, s, p, r);
}

static void addMatch(std::vector<KnownMatch> *matches, const SoftwareList &l, const Software &s,
                     const SoftwarePart &p, const SoftwareRom &r, MatchHow how, std::size_t from, std::size_t to)
{
    // A rom is listed once, under the way that matched first, so callers must try the closest way
    // first. A rom that equals the whole tape is not listed again as what CLOAD reads.
    for (const KnownMatch &m : *matches)
        if (m.rom == &r)
            return;
    KnownMatch m{&l, &s, &p, &r, how, {{from, to}}, {false, 0, 0, "the entry gives no usage"}};
    if (!s.usage.empty())
        m.usage = readUsage(s.usage, p.partId.empty() ? p.name : p.partId);
    matches->push_back(m);
}

// Whether some rom of the lists is from low to high bytes: only then is a
// digest worth its time.
static bool someRomOfSize(const KnownLists &known, long low, long high)
{
    bool found = false;
    eachRom(known, [&](const SoftwareList &, const Software &, const SoftwarePart &, const SoftwareRom &r) {
        found = found || (r.size >= low && r.size <= high);
    });
    return found;
}

// Every rom of the lists whose SHA-1 is that of bytes.
static void matchDigest(const KnownLists &known, const unsigned char *bytes, std::size_t size, MatchHow how,
                        std::vector<KnownMatch> *matches)
{
    if (!someRomOfSize(known, static_cast<long>(size), static_cast<long>(size)))
        return;
    std::string sha1 = sha1Of(bytes, size);
    eachRom(known, [&](const SoftwareList &l, const Software &s, const SoftwarePart &p, const SoftwareRom &r) {
        if (r.sha1 == sha1 && r.size == static_cast<long>(size))
            addMatch(matches, l, s, p, r, how, 0, size);
    });
}

// No dump pads a tape with more zeros than the machine has memory: a list
// that says so is not hashed for a gigabyte.
const std::size_t mostZerosAfter = 64 * 1024;

// What CLOAD reads of a tape: from the first header to the last file's end
// run. What lies before and after is where a dump and a recording of one
// cassette differ. False where the tape has no header.
static bool loadedStretch(const unsigned char *tape, std::size_t size, std::size_t *from, std::size_t *to)
{
    std::vector<TapeFile> files = splitTape(tape, size);
    if (files.empty())
        return false;
    *from = files.front().header;
    *to = files.back().data + files.back().stored;
    return true;
}

// Every rom of the lists that is what CLOAD reads, then zeros to its size.
static void matchAsLoaded(const KnownLists &known, const unsigned char *tape, std::size_t size, std::size_t from,
                          std::size_t to, std::vector<KnownMatch> *matches)
{
    std::size_t held = to - from;
    if (!someRomOfSize(known, static_cast<long>(held), static_cast<long>(held + mostZerosAfter)))
        return;
    std::vector<long> sizes;
    eachRom(known, [&](const SoftwareList &, const Software &, const SoftwarePart &, const SoftwareRom &r) {
        // The first test keeps the unsigned subtraction from wrapping round for a rom smaller than
        // the stretch.
        if (r.size >= static_cast<long>(held) && static_cast<std::size_t>(r.size) - held <= mostZerosAfter)
            sizes.push_back(r.size);
    });
    // Zeros can only be added to the running digest, so the sizes must ascend. With 1000 bytes
    // held and dumps of 1024 and 1100, 24 zeros go in for the first and 76 more for the second.
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    Sha1 state;
    sha1Start(&state);
    sha1Add(&state, tape + from, held);
    // One pass over the zeros serves every size.
    static const unsigned char zeros[256] = {};
    std::size_t added = held;
    for (long dumpSize : sizes) {
        std::size_t want = static_cast<std::size_t>(dumpSize);
        while (added < want) {
            std::size_t n = std::min(sizeof zeros, want - added);
            sha1Add(&state, zeros, n);
            added += n;
        }
        // sha1Hex finishes a copy, so state can take further zeros for the next size.
        std::string sha1 = sha1Hex(state);
        // The tape's own zeros after the last file are the dump's too.
        std::size_t end = to;
        // Only the reported stretch grows here, not what is hashed. With 1000 bytes held, a dump
        // of 1024 and 10 zeros next on the tape, end is to + 10; it stops at 24 zeros even if the
        // tape has more.
        while (end < size && end - to < want - held && tape[end] == 0)
            end++;
        eachRom(known, [&](const SoftwareList &l, const Software &s, const SoftwarePart &p, const SoftwareRom &r) {
            if (r.size == dumpSize && r.sha1 == sha1)
                addMatch(matches, l, s, p, r, matchCloadReads, from, end);
        });
    }
}

// A tape as a whole and as CLOAD reads it, the lists that may know it read
// first.
static void matchTape(KnownLists *known, const unsigned char *tape, std::size_t size, MatchHow how,
                      std::vector<KnownMatch> *matches)
{
    std::size_t from = 0, to = 0;
    bool loaded = loadedStretch(tape, size, &from, &to);
    // The digest steps below see parsed lists only, so pending ones naming a fitting size have to
    // be read before them. The second call covers the range of sizes that matchAsLoaded accepts.
    readPending(known, static_cast<long>(size), static_cast<long>(size));
    if (loaded)
        readPending(known, static_cast<long>(to - from), static_cast<long>(to - from + mostZerosAfter));
    matchDigest(*known, tape, size, how, matches);
    if (loaded)
        matchAsLoaded(*known, tape, size, from, to, matches);
}

std::vector<KnownMatch> identifyTape(KnownLists *known, const unsigned char *tape, std::size_t size)
{
    std::vector<KnownMatch> matches;
    matchTape(known, tape, size, matchWholeFile, &matches);
    return matches;
}

std::vector<KnownMatch> identifyFile(KnownLists *known, const unsigned char *bytes, std::size_t size,
                                     FileKind kind)
{
    std::vector<KnownMatch> matches;
    P6tFooter footer;
    std::string why;
    // The tape is what stands before the footer, so the footer's offset serves as the tape's
    // length and must lie within the file. A P6T file that fails these tests is still compared as
    // a whole, in the last branch.
    if (kind == fileP6t && findP6t(bytes, size, &footer, &why) && footer.valid && footer.offset <= size) {
        readPending(known, static_cast<long>(size), static_cast<long>(size));
        matchDigest(*known, bytes, size, matchWholeFile, &matches);
        matchTape(known, bytes, footer.offset, matchHeldTape, &matches);
    } else if (kind == fileCas) {
        matchTape(known, bytes, size, matchWholeFile, &matches);
    } else {
        readPending(known, static_cast<long>(size), static_cast<long>(size));
        matchDigest(*known, bytes, size, matchWholeFile, &matches);
        // A cartridge image smaller than its window is also compared in the form romAsHeld gives
        // it. That form has a size of its own, so pending lists are asked for again by the new
        // size.
        if (kind == fileRom && size < romWindow(size)) {
            std::vector<unsigned char> held = romAsHeld(std::vector<unsigned char>(bytes, bytes + size));
            readPending(known, static_cast<long>(held.size()), static_cast<long>(held.size()));
            matchDigest(*known, held.data(), held.size(), matchAsHeld, &matches);
        }
    }
    return matches;
}


// Each way of matching: its words, and its name in JSON, in MatchHow's order.
static const char *const matchWays[][2] = {{"the whole file", "file"},
                                           {"the tape it holds", "tape"},
                                           {"the cartridge as the machine holds it", "held"},
                                           {"what CLOAD reads", "cload"}};

// The enum value is the row number, so a new MatchHow needs its row at the same place in the
// table.
const char *matchHowWords(MatchHow how) { return matchWays[how][0]; }

const char *matchHowName(MatchHow how) { return matchWays[how][1]; }

std::string knownName(const KnownMatch &m)
{
    // The result reads like: list: name "Description" (1983, Maker), part cass "Side A". Without
    // year and publisher the brackets are left out, and without a part id the last quotes.
    std::string name = m.list->name + ": " + m.software->name + " \"" + m.software->description + "\"";
    std::string made = m.software->year;
    if (!m.software->publisher.empty())
        made += (made.empty() ? "" : ", ") + m.software->publisher;
    if (!made.empty())
        name += " (" + made + ")";
    std::string part = m.part->name;
    if (!m.part->partId.empty())
        part += " \"" + m.part->partId + "\"";
    return name + ", part " + part;
}

bool knownStart(const KnownMatch &m, int *mode, int *pages)
{
    // On false, *mode and *pages keep what they held, so a caller must check the result before
    // using them. This is the case where no usage was read or usageModeRuns turns its mode down.
    if (!m.usage.read || !usageModeRuns(m.usage.mode))
        return false;
    *mode = m.usage.mode;
    *pages = m.usage.pages;
    return true;
}

std::string knownSource(const KnownMatch &m)
{
    return "from MAME's list " + m.list->name + ": " + m.software->name;
}
