/*
 * Turns a free-text usage line into one BASIC mode and page count for one part of a program, or
 * into a reason why it can't be told. readUsage lowers both strings, scans for "mode N" and
 * gathers clauses, which pair an answer with the parts it is for. It then picks the clauses that
 * fit the part and reports success once the answers are in range and agree. The remaining
 * functions put a mode or a finished reading into words and share no state with the scan.
 */
#include "formats/usage.h"

#include "model/tape.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace {

// from and to bound a half-open span of the lowered text. The scan looks for " for" at to and
// takes up its search again from there.
struct Answer {
    int mode;
    int pages;
    std::size_t from, to; // where it is written
};

// Who an answer is for: everyone, or the names listed.
struct Clause {
    // When all is true, names stays empty, and the matching loop in readUsage counts on that: a
    // clause lands among the general answers or the part's own, not both.
    Answer answer;
    bool all;
    std::vector<std::string> names;
};

std::string lower(std::string text)
{
    // The cast to unsigned char matters because tolower is undefined for negative values, which
    // bytes above 0x7F are where char is signed.
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool at(const std::string &text, std::size_t pos, const char *word)
{
    // pos may equal the length, where the empty rest matches no word; beyond it compare throws
    // std::out_of_range. word has to be in lower case, as the text searched is.
    return text.compare(pos, std::strlen(word), word) == 0;
}

// "Mode N" at pos, with ", Page M" after it where it is given.
bool readAnswer(const std::string &text, std::size_t pos, Answer *a)
{
    if (!at(text, pos, "mode ") || pos + 5 >= text.size() || !std::isdigit(static_cast<unsigned char>(text[pos + 5])))
        return false;
    std::size_t p = pos + 5;
    a->mode = text[p++] - '0';
    // A second digit refuses the match, so "mode 12" is not taken for mode 1.
    if (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p])))
        return false;
    a->pages = 0;
    a->from = pos;
    // q looks ahead for a page while p stays just behind the mode digit. Without a page, the comma
    // and spaces are thus left outside the span. In "mode 2, page 4" p is 6, q moves to 8, the
    // digit stands at 13 and to becomes 14.
    std::size_t q = p;
    if (at(text, q, ","))
        q++;
    while (q < text.size() && text[q] == ' ')
        q++;
    // One digit is accepted here as well: "page 12" leaves pages at 0 and the span ends after the
    // mode.
    if (at(text, q, "page ") && q + 5 < text.size() && std::isdigit(static_cast<unsigned char>(text[q + 5])) &&
        (q + 6 >= text.size() || !std::isdigit(static_cast<unsigned char>(text[q + 6])))) {
        a->pages = text[q + 5] - '0';
        p = q + 6;
    }
    a->to = p;
    return true;
}

// The names of "for A, B and C", up to the end of the sentence or clause.
std::vector<std::string> readNames(const std::string &text, std::size_t from, std::size_t to)
{
    std::vector<std::string> names;
    std::string rest = text.substr(from, to - from);
    std::size_t p = 0;
    while (p < rest.size()) {
        std::size_t comma = rest.find(", ", p), und = rest.find(" and ", p);
        // npos is the largest size_t, so min gives the nearer separator, or npos when neither is
        // left.
        std::size_t end = std::min(comma, und);
        std::string name = rest.substr(p, end == std::string::npos ? std::string::npos : end - p);
        while (!name.empty() && (name.back() == ' ' || name.back() == '.'))
            name.pop_back();
        if (!name.empty())
            names.push_back(name);
        if (end == std::string::npos)
            break;
        // Skips the separator found, 2 characters for ", " and 5 for " and ". "a, b and c" gives
        // a, b and c.
        p = end + (end == comma ? 2 : 5);
    }
    return names;
}

// Where a clause's names end: a full stop, the next answer, or the end.
std::size_t namesEnd(const std::string &text, std::size_t from)
{
    // The earliest of the stops wins, so each later search may only pull end back. Stopping at ",
    // mode " keeps the next answer from being read as a name, and " (" leaves the bracket for
    // readUsage to look at.
    std::size_t end = text.size();
    std::size_t stop = text.find(". ", from);
    if (stop != std::string::npos)
        end = stop;
    std::size_t next = text.find(", mode ", from);
    if (next != std::string::npos && next < end)
        end = next;
    std::size_t paren = text.find(" (", from);
    if (paren != std::string::npos && paren < end)
        end = paren;
    // A full stop that closes the whole text has no space behind it, so the search for ". " above
    // passes it by.
    if (end > from && text[end - 1] == '.')
        end--;
    return end;
}

// Whether name stands for the part: the part's name begins with it, or a
// word of it does ("Demo" for "Demonstration").
bool names(const std::string &name, const std::string &part)
{
    // An empty name would be found at position 0 of every part and match them all.
    if (name.empty())
        return false;
    // Goes on past hits in the middle of a word: "demo" fits "demonstration" and "side demo", but
    // not "undemo".
    for (std::size_t p = part.find(name); p != std::string::npos; p = part.find(name, p + 1))
        if (p == 0 || !std::isalnum(static_cast<unsigned char>(part[p - 1])))
            return true;
    return false;
}

} // namespace

UsageReading readUsage(const std::string &usage, const std::string &partName)
{
    // read stays false until the last lines, so an early return needs to set no more than why.
    UsageReading r{false, 0, 0, ""};
    std::string text = lower(usage), part = lower(partName);
    std::vector<Clause> clauses;
    for (std::size_t pos = 0; pos < text.size(); pos++) {
        Answer a;
        if ((pos > 0 && std::isalnum(static_cast<unsigned char>(text[pos - 1]))) || !readAnswer(text, pos, &a))
            continue;
        // A mode named in passing ("has optional support for Mode 4") is no
        // answer; one at the start is ("Mode 6").
        if (a.pages == 0 && pos != 0) {
            // The loop's pos++ follows, so to - 1 makes the scan go on at to exactly.
            pos = a.to - 1;
            continue;
        }
        Clause c{a, true, {}};
        std::size_t p = a.to;
        // The three forms are tried from longest to shortest, since " for all but " also begins
        // with " for all", and that with " for ".
        if (at(text, p, " for all but ")) {
            p += 13;
            if (at(text, p, "for "))
                p += 4;
            std::size_t end = namesEnd(text, p);
            clauses.push_back(c);
            Answer inner;
            // "mode 1, page 1 for all but demo (mode 1, page 2)" gives two clauses, 1/1 for
            // everyone and 1/2 for demo. The scan resumes behind the inner answer, which would
            // otherwise be read again as one for everyone.
            if (at(text, end, " (") && readAnswer(text, end + 2, &inner)) {
                Clause except{inner, false, readNames(text, p, end)};
                clauses.push_back(except);
                pos = inner.to - 1;
                continue;
            }
            r.why = "names exceptions without their answer";
            return r;
        }
        if (at(text, p, " for all")) {
            clauses.push_back(c);
        } else if (at(text, p, " for ")) {
            c.all = false;
            c.names = readNames(text, p + 5, namesEnd(text, p + 5));
            clauses.push_back(c);
        } else {
            clauses.push_back(c);
        }
        pos = a.to - 1;
    }
    if (clauses.empty()) {
        r.why = "names no mode";
        return r;
    }
    // The answers named for this part win over those for all.
    std::vector<Answer> own, everyone;
    for (const Clause &c : clauses) {
        if (c.all)
            everyone.push_back(c.answer);
        for (const std::string &n : c.names)
            if (names(n, part)) {
                own.push_back(c.answer);
                // One match is enough; going on would add the same answer once more for a second
                // fitting name.
                break;
            }
    }
    const std::vector<Answer> &found = own.empty() ? everyone : own;
    if (found.empty()) {
        r.why = "gives answers for other parts only";
        return r;
    }
    // A pages value of 0 passes, as it means that no page was given.
    for (const Answer &a : found)
        if (a.mode < 1 || a.mode > 6 || a.pages > 4) {
            r.why = "names a mode or an answer that BASIC does not have";
            return r;
        }
    // Repeated answers are fine as long as they agree in both numbers; a difference in either
    // leaves the text unread.
    for (const Answer &a : found)
        if (a.mode != found[0].mode || a.pages != found[0].pages) {
            r.why = "gives more than one answer";
            return r;
        }
    r.read = true;
    r.mode = found[0].mode;
    r.pages = found[0].pages;
    return r;
}

bool usageModeRuns(int mode) { return isMode(mode); }

const char *usageModeName(int mode)
{
    // The empty first entry lets the mode, counted from 1, serve as the index.
    static const char *const namesOf[] = {"",
                                          "N60 BASIC (16K)",
                                          "N60 BASIC (32K)",
                                          "N60 Extended BASIC (16K)",
                                          "N60 Extended BASIC (32K)",
                                          "N60m BASIC (64K)",
                                          "N66SR BASIC"};
    return mode >= 1 && mode <= 6 ? namesOf[mode] : "an unknown BASIC";
}

const char *usageMachine(int mode)
{
    if (isMode(mode))
        return machineFor(mode);
    if (mode == 3 || mode == 4)
        return "a PC-6001 with the N60 Extended BASIC cartridge, or a mkII in that mode";
    if (mode == 6)
        return "a PC-6001mkIISR or PC-6601SR";
    return "a machine the lists do not name";
}

std::string usageWords(const UsageReading &r)
{
    if (!r.read)
        return "not read: " + r.why;
    std::string words = "mode " + std::to_string(r.mode);
    if (r.pages > 0)
        words += ", " + std::to_string(r.pages) + (r.pages == 1 ? " page" : " pages");
    if (!usageModeRuns(r.mode))
        words += std::string(" (") + usageModeName(r.mode) + "), which the family does not run";
    return words;
}
