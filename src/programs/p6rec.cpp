// p6rec: recovers the tape from recordings of a real cassette, and says
// which bytes to trust. The recovery is the rescue decoder's; this file
// builds one report of it and writes it as text and as JSON.
#include "cli/cli.h"
#include "cli/known.h"
#include "cli/json.h"
#include "formats/p6t.h"
#include "formats/wavread.h"
#include "model/problems.h"
#include "model/tape.h"
#include "platform/files.h"
#include "rescue/recover.h"
#include "rescue/survey.h"
#include "signal/hearing.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Everything but main is this program's own: one module may hold every
// program of the family.
namespace {

// Codes start at 256, above any single character, so they cannot collide with the letter codes 'o'
// and 'f' that apply tests in the same field.
enum { optJson = 256, optChannel, optLabels };

// The last field says whether the option takes an argument, the all-zero entry ends the table, and
// the entries P6_KNOWN_OPTIONS adds are left to applyKnownOption.
static const CliOption options[] = {
    {'o', 'o', nullptr, true}, {optJson, 0, "json", true}, {optChannel, 0, "channel", true},
    {optLabels, 0, "labels", true}, {'f', 'f', "force", false}, P6_KNOWN_OPTIONS, {0, 0, nullptr, false}};

// The help's status paragraph is a promise to scripts: it has to agree with the status recover
// sets and main may still raise to 2.
static const CliProgram program = {
    "p6rec",
    "usage: p6rec [-f] [-o OUT.cas|OUT.p6t] [--json FILE] [--labels FILE.txt]\n"
    "             [--channel left|right|both] [--hashpath DIR] [-v] RECORDING.wav\n"
    "             [MORE.wav...]\n",
    "Recovers the tape from recordings of a cassette and flags every byte it is not\n"
    "sure of. Several recordings of one tape (two passes, two decks) are put together.\n"
    "  -o FILE            the tape: .cas, or .p6t with the measured timings (default: the\n"
    "                     first recording's name with the extension cas, which replaces\n"
    "                     no file)\n"
    "  -f, --force        replace the file that name gives, if there is one\n"
    "  --json FILE        the report as JSON; its \"suspect\" lists the offsets not trusted\n"
    "  --labels FILE      an Audacity label track of the files, the suspect and lost bytes\n"
    "                     and the edits, to open beside a single recording\n"
    "  --channel WHICH    left, right or both (default) of a stereo recording\n"
    P6_KNOWN_HELP
    "                     (a tape a list knows has every byte of the match confirmed)\n"
    "  --help, --version  this help, or the version\n"
    "Status: 0 every byte trusted and every check passed, 1 a tape was written but some\n"
    "bytes are suspect or a check failed, 2 nothing recovered or a recording unreadable.\n",
    options,
    0,
    "recording",
    2,
    2,
    false,
    cliAnyOrder,
    nullptr,
};

// A null name means the option was not given. For outName that matters beyond the default name:
// only a name p6rec derived itself goes through the check that force can lift.
struct Settings {
    const char *outName = nullptr;
    const char *jsonName = nullptr;
    const char *labelsName = nullptr;
    int channels = hearBoth;
    bool force = false;
    KnownSettings known;
};

// Called by cliOptions with the Settings main handed it. An option given twice simply overwrites
// the earlier value, so the last one counts.
static Next apply(const CliGiven &given, Settings *s)
{
    if (given.code == 'o') {
        s->outName = given.argument;
    } else if (given.code == 'f') {
        s->force = true;
    } else if (given.code == optJson) {
        s->jsonName = given.argument;
    } else if (given.code == optLabels) {
        s->labelsName = given.argument;
    } else if (applyKnownOption(given, &s->known)) {
    } else {
        // Whatever reaches this point is taken to be --channel. A new option therefore needs its
        // own branch above, or its argument would be judged as a channel name.
        std::string name = given.argument;
        if (name != "left" && name != "right" && name != "both")
            return cliWrong(program, "the channel must be left, right or both, not " + name);
        s->channels = name == "left" ? hearLeft : name == "right" ? hearRight : hearBoth;
    }
    return goOn();
}

// A byte not trusted, or a run of bytes of which only the places are known.
struct Doubt {
    // Counted from the start of the whole tape, not of the file the doubt belongs to.
    std::size_t offset;
    // 1 for a byte that was heard but is in doubt; the length of the run for lost bytes.
    std::size_t bytes;
    // Where the byte, or the first byte of the run, lies in the recording.
    double seconds;
};

// One file of the recovered tape.
struct FileReport {
    FileCheck check;
    RecoveredSpan span;
    // Printable ASCII only: fileReport puts a '?' for anything else, so the name can go into the
    // text, the JSON and a label line as it is.
    std::string name;
    std::vector<Doubt> suspect; // heard, but in doubt
    std::vector<Doubt> lost;    // runs where the signal had gone
};

// Everything p6rec says about its recordings.
struct Report {
    // Runs parallel to formats: hear adds to both together, and only once a recording has been
    // decoded. A recording given twice is listed twice.
    std::vector<std::string> recordings; // path
    std::vector<WavFormat> formats;
    // Set as soon as one recording has more than one channel, and not cleared again.
    bool stereo;
    // byteAt points into these blocks, so they must not be changed, moved or copied elsewhere once
    // byteAt is filled.
    std::vector<HeardBlock> blocks;
    std::vector<unsigned char> tape;
    // The heard byte behind each tape offset, borrowed from blocks. It is filled only when
    // something was recovered.
    std::vector<const HeardByte *> byteAt;
    // In ascending order. Lost bytes are among them, and bytes a known dump confirms have been
    // moved to cleared.
    std::vector<std::size_t> suspect; // offsets of the bytes not trusted
    // A dump MAME's lists know that the tape is: its bytes are confirmed.
    std::vector<KnownMatch> known;
    // Half-open ranges of tape offsets: the second number is one past the last byte, which is why
    // the outputs show it less one.
    std::vector<std::pair<std::size_t, std::size_t>> confirmed;
    std::vector<std::size_t> cleared; // suspect bytes the match confirms
    TapeCheck check;
    std::vector<FileReport> files;
    // What decides the status: the problems in heard followed by those of the check, or the single
    // reason why nothing was recovered.
    std::vector<Problem> problems;
    std::vector<Problem> notes; // of the recordings
    std::vector<Problem> heard; // what the recordings' sound tells of how they were made
    // The output's name, where "-" stands for standard output.
    std::string target;
    bool recovered;
    int status;
};

// The format must take exactly one double. A result longer than 39 characters is cut, not overrun.
static std::string number(double value, const char *format)
{
    char text[40];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

static void showProgress(void *context, uint64_t done, uint64_t total)
{
    progressUpdate(static_cast<CliProgress *>(context), done, total);
}

// Hears one recording with the rescue, and with the survey that says why
// where nothing comes back, in one pass.
static Next hear(const char *path, int channels, Report *r, DecodedTape heard[2])
{
    // Each failure below returns before r is touched, so a Report holds only recordings that were
    // really heard.
    Recording recording;
    std::string why;
    int error = 0;
    int result = wavOpenFile(&recording.stream, path, &why, &error);
    // Only a regular file is read again from its start to find out what it is; a pipe's bytes are
    // already consumed and could not be had twice.
    if (result == wavUnsupported && isRegularFile(path)) {
        // Another kind of file: said as every program says it.
        std::vector<unsigned char> bytes;
        // Starting as unknown means that a failed read falls through to the reason wavOpenFile
        // gave, instead of naming a wrong kind.
        FileProbe probe{fileUnknown, ""};
        if (readWholeFile(path, &bytes, &error) == readOk)
            probe = probeFile(path, bytes.data(), bytes.size());
        if (probe.kind != fileWav && probe.kind != fileUnknown)
            return cliFileFail(program, notTaken(path, probe, "a WAV recording"));
    }
    // An unsupported format comes with its own words in why; for the other failures the system's
    // error number is the only explanation.
    if (result != wavOk)
        return cliFileFail(program, std::string(path) + ": " +
                                        (result == wavUnsupported ? why : std::string(std::strerror(error))));
    recording.path = path;
    recording.again = true;
    const WavFormat &f = recording.stream.format;
    CliProgress progress;
    // Compares the promised length with one minute of sound, which at 44100 Hz is 2646000. The
    // product is taken in 64 bits because a large rate from the header could overflow a 32-bit
    // long.
    progressStart(&progress, program, f.promised > static_cast<uint64_t>(f.rate) * 60);
    // The order fixes the results: heard[0] is the rescue's tape and heard[1] the survey's.
    // recover takes the bytes from the first and the tone from the second.
    const TapeDecoder *decoders[] = {&rescueDecoder, &surveyDecoder};
    result = listen(&recording, decoders, 2, channels, heard, showProgress, &progress);
    // Saved at once, since ending the progress display and closing the stream may both change
    // errno before the message is made.
    error = errno;
    progressEnd(&progress);
    // Closed before the results are judged, so both failure returns below leave no stream open.
    wavClose(&recording.stream);
    if (result != wavOk)
        return cliFileFail(program, std::string(path) + ": " + std::strerror(error));
    // Relies on the rescue giving at least one problem whenever it heard nothing, as front() needs
    // one.
    if (!heard[0].heard)
        return cliFileFail(program, std::string(path) + ": " + describe(heard[0].problems.front()));
    r->stereo = r->stereo || f.channels > 1;
    r->recordings.push_back(path);
    r->formats.push_back(f);
    return goOn();
}

// Any channel other than 0 and 1 means that the reading was put together from both.
static const char *channelName(int channel, bool stereo)
{
    if (!stereo)
        return "mono";
    return channel == 0 ? "left channel" : channel == 1 ? "right channel" : "both channels";
}

// What is known of one file's bytes: its place in the recording, what was
// measured there, and the bytes in doubt.
static FileReport fileReport(const Report &r, const FileCheck &c)
{
    FileReport f;
    f.check = c;
    // The file covers the offsets from header up to but not including next, and spans and doubts
    // are both cut to that range.
    std::size_t from = c.file.header, to = c.file.next;
    f.span = measureSpan(r.blocks, from, to);
    // The name ends at its first zero byte or at full length, whichever comes first. Bytes outside
    // 0x20 to 0x7E become '?'.
    for (int k = 0; k < tapeNameLength && c.name[k] != 0; k++)
        f.name += c.name[k] >= 0x20 && c.name[k] < 0x7F ? static_cast<char>(c.name[k]) : '?';
    // By now recover has taken the confirmed bytes out of r.suspect, so they do not show up as
    // doubts of the file.
    for (std::size_t s : r.suspect) {
        if (s < from || s >= to)
            continue;
        const HeardByte &byte = *r.byteAt[s];
        if (!byte.lost)
            f.suspect.push_back({s, 1, byte.seconds});
        else if (s == from || !r.byteAt[s - 1]->lost) {
            // Only the first byte of a lost run gets here; the later ones find a lost byte before
            // them and are passed over. Lost bytes at 100 to 104 thus give one entry of offset 100
            // and 5 bytes. A run reaching in from the file before starts afresh at from, which
            // also keeps s - 1 from going below offset 0.
            std::size_t n = 1;
            while (s + n < to && r.byteAt[s + n]->lost)
                n++;
            f.lost.push_back({s, n, byte.seconds});
        }
    }
    return f;
}

// Decodes every recording and puts them together, then judges the tape.
static Next recover(const CliLine &line, const Settings &s, KnownLists *known, Report *r)
{
    // One entry for each channel reading kept, from all recordings together. channelOf grows in
    // step with it, so a reading can be traced back to its path.
    std::vector<std::vector<HeardBlock>> channels;
    std::vector<std::size_t> channelOf; // the input each reading came from
    ToneSurvey firstTone{};
    for (std::size_t input = 0; input < line.inputs.size(); input++) {
        const char *path = line.inputs[input];
        DecodedTape heard[2];
        Next next = hear(path, s.channels, r, heard);
        if (next.stop)
            return next;
        // Overwritten until a first reading has been kept, and used only if nothing is recovered
        // in the end.
        if (channels.empty())
            firstTone = heard[1].tone;
        for (const Problem &note : heard[0].notes)
            r->notes.push_back(note);
        // The same recording given again is no second witness.
        std::size_t same = channels.size();
        // The new recording's first channel is compared with every reading kept so far, and the
        // search stops at the first match. The test for no channels protects the [0] in the body;
        // same staying at channels.size() means no match.
        for (std::size_t k = 0; k < channels.size() && same == channels.size() && !heard[0].channels.empty(); k++)
            if (sameHearing(channels[k], heard[0].channels[0]))
                same = k;
        if (same < channels.size()) {
            Problem p = problemOf(noteSameRecording);
            addWords(&p, pv::recording, path);
            // same counts readings, not recordings, so it has to go through channelOf. If two
            // recordings gave two readings each, channelOf is 0, 0, 1, 1 and reading 2 belongs to
            // the second path.
            addWords(&p, pv::firstRecording, line.inputs[channelOf[same]]);
            r->notes.push_back(p);
            // Skips its readings and its problems. Its notes are already in the report, as is its
            // line among the recordings.
            continue;
        }
        // Taken by value, because the path is added to the copy that goes into the report.
        for (Problem p : heard[0].problems) {
            addWords(&p, pv::recording, path);
            r->heard.push_back(p);
        }
        // Recordings of different tapes put together would make one tape
        // that is neither.
        for (const std::vector<HeardBlock> &reading : heard[0].channels) {
            // hear has already added the current recording, so the size is 1 while the first one
            // is handled and its own channels are not held against each other. From the second on,
            // each reading must match the very first one kept.
            if (!channels.empty() && r->recordings.size() > 1 && !sameTape(channels[0], reading)) {
                Problem p = problemOf(problemRecordingsDiffer);
                addWords(&p, pv::recording, path);
                addWords(&p, pv::firstRecording, line.inputs[0]);
                return cliFail(program, 2, describe(p));
            }
            channels.push_back(reading);
            channelOf.push_back(input);
        }
    }
    r->blocks = mergeRecordings(channels);
    r->tape = recoveredTape(r->blocks);
    r->recovered = !r->tape.empty();
    if (!r->recovered) {
        // Bytes heard clearly with no header before them are a file's data
        // whose start was not recorded; otherwise the tone heard tells why.
        Problem why = nothingHeard(firstTone);
        // At least a second of tone counts as a leader. With one, the reason nothingHeard gave
        // stands; without one, a note that the recording starts inside a file explains more and
        // takes its place.
        bool leader = firstTone.found && firstTone.seconds >= 1;
        for (const Problem &note : r->notes)
            if (note.kind == noteStartsInsideFile && !leader) {
                why = note;
                why.kind = problemOnlyInsideFile;
            }
        // These notes are dropped in either case: the reason now says it, or the leader heard
        // speaks against it.
        r->notes.erase(std::remove_if(r->notes.begin(), r->notes.end(),
                                      [](const Problem &p) { return p.kind == noteStartsInsideFile; }),
                       r->notes.end());
        // The only problem in the list on this path, and the one printReport reads with front().
        r->problems.push_back(why);
        r->status = 2;
        // Not a stop: main still has to print the report and write the JSON, and exits with the
        // status set here.
        return goOn();
    }
    // Walks the blocks in order so that the index in byteAt is the tape offset. Everything that
    // looks up a time or a trust by offset depends on this matching the order in recoveredTape.
    for (const HeardBlock &b : r->blocks)
        for (const HeardByte &byte : b.bytes)
            r->byteAt.push_back(&byte);
    for (std::size_t i = 0; i < r->byteAt.size(); i++)
        if (r->byteAt[i]->trust < recoveryTrusted)
            r->suspect.push_back(i);
    // A tape with no checksum is proved right only by a dump it matches.
    r->known = cliIdentify(program, s.known, known, r->target.c_str(), r->tape.data(), r->tape.size(), fileWav);
    for (const KnownMatch &m : r->known)
        r->confirmed.insert(r->confirmed.end(), m.same.begin(), m.same.end());
    // Tests the half-open ranges: a range of 0 and 100 confirms offsets 0 to 99, not 100.
    auto isConfirmed = [r](std::size_t offset) {
        for (const auto &c : r->confirmed)
            if (offset >= c.first && offset < c.second)
                return true;
        return false;
    };
    // Sorts the suspect bytes into cleared and still doubted. This must come before the file
    // reports and the status, which both read r->suspect.
    std::vector<std::size_t> doubted;
    for (std::size_t offset : r->suspect)
        (isConfirmed(offset) ? r->cleared : doubted).push_back(offset);
    r->suspect = doubted;
    r->check = checkTape(r->tape.data(), r->tape.size());
    // The problems of the sound come first, then those of the bytes. Both count towards the
    // status.
    r->problems = r->heard;
    for (const Problem &p : allProblems(r->check))
        r->problems.push_back(p);
    // Needs blocks, byteAt and the final suspect list, so it cannot move further up.
    for (const FileCheck &c : r->check.files)
        r->files.push_back(fileReport(*r, c));
    // Notes do not count, and a match with a known dump clears bytes but not problems.
    r->status = r->suspect.empty() && r->problems.empty() ? 0 : 1;
    return goOn();
}

static void printFile(std::FILE *out, const Report &r, const FileReport &f, std::size_t index)
{
    const FileCheck &c = f.check;
    const RecoveredSpan &m = f.span;
    std::fprintf(out, "file %zu \"%s\": %s at %s to %s, %s\n", index + 1, f.name.c_str(),
                 counted(static_cast<long>(c.file.next - c.file.header), "byte", "bytes").c_str(),
                 clockText(m.start).c_str(), clockText(m.end).c_str(), channelName(m.channel, r.stereo));
    // The deviation from normal speed in percent. A speed of 0.98 gives -2, printed as "2.0 %
    // slow" with 1176 baud. Below 0.05 the figure would round to 0.0, so words are used instead.
    double off = (m.speed - 1) * 100;
    std::fprintf(out, "  speed: %s (%.0f baud); wow %.1f %%, flutter %.1f %%\n",
                 std::fabs(off) < 0.05 ? "as it should be"
                                       : (number(std::fabs(off), "%.1f") + (off < 0 ? " % slow" : " % fast")).c_str(),
                 1200 * m.speed, m.wow, m.flutter);
    // Any value other than 1 and -1 means that the polarity could not be told.
    const char *phase = m.polarity == 1    ? "as CSAVE writes it"
                        : m.polarity == -1 ? "inverted"
                                           : "not clear (the signal is phase-shifted)";
    std::fprintf(out, "  signal-to-noise: %.0f dB in a bit cell; polarity %s\n", m.snrDb, phase);
    std::string checks = c.file.complete ? "header whole" : "header cut";
    // The first case that fits is the only one named: a loader with an EXEC is reported as that
    // even when the file also has BASIC lines.
    if (c.loader.exec) {
        char loader[80];
        std::snprintf(loader, sizeof loader, "; loader %ld EXEC &H%04lX -> mode %d", c.loader.line, c.loader.entry,
                      c.loader.mode);
        checks += loader;
    } else if (c.data && c.index > 1) {
        checks += "; data, not BASIC (its first link word points into no text area)";
    } else if (c.basic.lines > 0) {
        checks += "; a BASIC program of " + counted(c.basic.lines, "line", "lines");
    }
    checks += c.file.ended ? "; end run found" : "; no end run";
    std::fprintf(out, "  checks: %s\n", checks.c_str());
    for (const Problem &problem : c.problems)
        std::fprintf(out, "  problem: %s\n", describe(problem).c_str());
    // The lost bytes are suspect too: one count for all.
    std::string listed;
    // Lists at most 20 bytes and counts the rest: 25 suspect bytes give 20 places and " and 5
    // more".
    for (std::size_t i = 0; i < f.suspect.size() && i < 20; i++)
        listed += (i == 0 ? "" : ", ") + std::string("offset ") + std::to_string(f.suspect[i].offset) + " at " +
                  clockText(f.suspect[i].seconds);
    if (f.suspect.size() > 20)
        listed += " and " + std::to_string(f.suspect.size() - 20) + " more";
    // Adds up bytes, not runs. It also tells whether a separator is due, which works because a run
    // holds at least one byte.
    std::size_t lostCount = 0;
    std::string lostText;
    for (const Doubt &run : f.lost) {
        lostText += (lostCount == 0 ? "" : "; ") + counted(static_cast<long>(run.bytes), "byte", "bytes") +
                    " from offset " + std::to_string(run.offset) + " at " + clockText(run.seconds);
        lostCount += run.bytes;
    }
    // Only the bytes that were heard; lost ones are added for the total. With 3 heard and 5 lost
    // the line reads "8 bytes: ...; 5 bytes more lost", with none heard "5 bytes, all lost".
    std::size_t inFile = f.suspect.size();
    std::string suspect = counted(static_cast<long>(inFile + lostCount), "byte", "bytes");
    if (inFile > 0)
        suspect += ": " + listed;
    if (lostCount > 0)
        suspect += std::string(inFile > 0 ? "; " : ", ") +
                   (inFile > 0 ? counted(static_cast<long>(lostCount), "byte", "bytes") + " more" : std::string("all")) +
                   " lost";
    std::fprintf(out, "  suspect: %s\n", inFile + lostCount == 0 ? "none" : suspect.c_str());
    if (!f.lost.empty())
        std::fprintf(out, "  lost: %s; nothing of them was heard (the signal had gone, or the recording was cut "
                          "there), so only their places are kept (as 0xFF)\n",
                     lostText.c_str());
}

static void printReport(std::FILE *out, const Report &r)
{
    for (std::size_t i = 0; i < r.recordings.size(); i++) {
        const WavFormat &f = r.formats[i];
        std::fprintf(out, "%s: %ld Hz, %d-bit %s, %s, %.1f s%s\n", r.recordings[i].c_str(), f.rate, f.bits,
                     f.encoding == 3 ? "float" : "PCM", f.channels == 1 ? "mono" : "stereo", wavSeconds(f, f.frames),
                     wavCutShort(f) ? " (cut short: its header promises more)" : "");
    }
    for (const Problem &note : r.notes)
        std::fprintf(out, "note: %s\n", describe(note).c_str());
    // Prints heard and not r.problems, which also holds the problems of the check and would repeat
    // what the lines for the tape and its files say further down.
    for (const Problem &problem : r.heard)
        std::fprintf(out, "problem: %s\n", describe(problem).c_str());
    if (!r.recovered) {
        std::fprintf(out, "nothing recovered: %s\n", describe(r.problems.front()).c_str());
        return;
    }
    // The problems of the tape as a whole; printFile adds those of each file.
    for (const Problem &problem : r.check.problems)
        std::fprintf(out, "problem: %s\n", describe(problem).c_str());
    for (std::size_t f = 0; f < r.files.size(); f++)
        printFile(out, r, r.files[f], f);
    printKnown(out, "", r.known);
    // The range's end is shown as its last byte, so 0 and 100 print as 0-99. The count of cleared
    // bytes is for the whole tape and is the same on each line.
    for (const auto &c : r.confirmed)
        std::fprintf(out, "confirmed: offsets %zu-%zu are the dump's bytes%s\n", c.first, c.second - 1,
                     r.cleared.empty() ? "" : ("; " + counted(static_cast<long>(r.cleared.size()), "suspect byte", "suspect bytes") + " cleared by the match").c_str());
}

// Once the tape is written: what it holds.
static void printTape(std::FILE *out, const Report &r)
{
    std::fprintf(out, "tape: %s, %s, %s\n", r.target == "-" ? "standard output" : r.target.c_str(),
                 counted(static_cast<long>(r.tape.size()), "byte", "bytes").c_str(),
                 r.suspect.empty() ? "every byte trusted"
                                   : (counted(static_cast<long>(r.suspect.size()), "byte", "bytes") + " suspect").c_str());
    // Suggested only if the first file has BASIC lines and no loader, and if the tape went to a
    // named file that the command can be given.
    if (r.target != "-" && !r.check.files.empty() && !r.check.files[0].loader.exec && r.check.files[0].basic.lines > 0)
        std::fprintf(out, "listing: p6bas %s\n", r.target.c_str());
}

// With runs set, each entry also gets its length; without it an entry is one byte, so the length
// is left out.
static void jsonDoubts(Json *j, const char *key, const std::vector<Doubt> &doubts, bool runs)
{
    jsonKey(j, key);
    jsonBegin(j, '[');
    for (const Doubt &d : doubts) {
        jsonBegin(j, '{', true);
        jsonIntegerField(j, "offset", static_cast<long>(d.offset));
        if (runs) {
            jsonIntegerField(j, "bytes", static_cast<long>(d.bytes));
        }
        jsonNumberField(j, "seconds", d.seconds);
        jsonEnd(j);
    }
    jsonEnd(j);
}

static void jsonFile(Json *j, const Report &r, const FileReport &f)
{
    const RecoveredSpan &m = f.span;
    jsonBegin(j, '{');
    jsonStringField(j, "name", f.name, true);
    jsonIntegerField(j, "offset", static_cast<long>(f.check.file.header));
    jsonIntegerField(j, "bytes", static_cast<long>(f.check.file.next - f.check.file.header));
    jsonNumberField(j, "from", m.start);
    jsonNumberField(j, "to", m.end);
    // Where its data begins, after the carrier that follows the header: with
    // from and to, what places every byte in the sound.
    std::size_t data = f.check.file.data;
    jsonIntegerField(j, "data", static_cast<long>(data));
    // The data offset can lie at or past the end of what was recovered, where no byte has a time;
    // -1 marks that.
    jsonNumberField(j, "dataAt", data < r.byteAt.size() ? r.byteAt[data]->seconds : -1.0);
    jsonNumberField(j, "speed", m.speed, "%.4f");
    jsonNumberField(j, "wow", m.wow, "%.2f");
    jsonNumberField(j, "flutter", m.flutter, "%.2f");
    jsonNumberField(j, "snr", m.snrDb, "%.1f");
    jsonStringField(j, "polarity", m.polarity == 1 ? "normal" : m.polarity == -1 ? "inverted" : "unclear");
    jsonStringField(j, "channel", !r.stereo ? "mono" : m.channel == 0 ? "left" : m.channel == 1 ? "right" : "both");
    jsonProblems(j, "problems", f.check.problems);
    jsonDoubts(j, "suspect", f.suspect, false);
    jsonDoubts(j, "lost", f.lost, true);
    jsonEnd(j);
}

// Reads r.status as it stands, so it may be called only after the outputs whose failure would
// change the status.
static std::string jsonReport(const Report &r, const KnownLists &known)
{
    Json j;
    jsonBegin(&j, '{');
    jsonKnownLists(&j, known);
    jsonKey(&j, "recordings");
    jsonBegin(&j, '[');
    for (std::size_t i = 0; i < r.recordings.size(); i++) {
        const WavFormat &f = r.formats[i];
        jsonBegin(&j, '{', true);
        jsonStringField(&j, "path", r.recordings[i]);
        jsonIntegerField(&j, "rate", f.rate);
        jsonIntegerField(&j, "bits", f.bits);
        jsonIntegerField(&j, "channels", f.channels);
        jsonNumberField(&j, "seconds", wavSeconds(f, f.frames));
        jsonBoolField(&j, "cutShort", wavCutShort(f));
        jsonEnd(&j);
    }
    jsonEnd(&j);
    jsonStringField(&j, "tape", r.target, true);
    jsonIntegerField(&j, "bytes", static_cast<long>(r.tape.size()));
    // Offsets in the whole tape, lost bytes included; each file's entry splits the same bytes into
    // suspect and lost, with their times.
    jsonKey(&j, "suspect");
    jsonBegin(&j, '[', true);
    for (std::size_t offset : r.suspect)
        jsonInteger(&j, static_cast<long>(offset));
    jsonEnd(&j);
    jsonKnown(&j, r.known);
    jsonKey(&j, "confirmed");
    jsonBegin(&j, '[');
    for (const auto &c : r.confirmed) {
        jsonBegin(&j, '{', true);
        jsonIntegerField(&j, "from", static_cast<long>(c.first));
        // Inclusive, unlike the range it is taken from.
        jsonIntegerField(&j, "to", static_cast<long>(c.second - 1));
        jsonStringField(&j, "why", "the bytes of a dump MAME's list knows");
        jsonEnd(&j);
    }
    jsonEnd(&j);
    jsonKey(&j, "cleared");
    jsonBegin(&j, '[', true);
    for (std::size_t offset : r.cleared)
        jsonInteger(&j, static_cast<long>(offset));
    jsonEnd(&j);
    jsonProblems(&j, "problems", r.problems);
    jsonProblems(&j, "notes", r.notes);
    jsonKey(&j, "files");
    jsonBegin(&j, '[');
    for (const FileReport &f : r.files)
        jsonFile(&j, r, f);
    jsonEnd(&j);
    jsonIntegerField(&j, "status", r.status);
    jsonEnd(&j);
    return j.text;
}

// A byte's sound lasts its start bit, eight bits and two stop bits.
static double byteSeconds(const HeardBlock &b) { return 11 / (1200 * (b.speed > 0 ? b.speed : 1)); }

// Times in seconds. to may come out before from here; labelTrack evens that out when it writes the
// line.
struct Label {
    double from, to;
    std::string text;
};

// The label track: each file, each run of suspect bytes with the values and
// trust read, each run of lost bytes, and each edit heard, in the order of
// the recording. One label a line: start and end in seconds, a tab between
// each, the text, as Audacity reads it.
static std::string labelTrack(const Report &r)
{
    std::vector<Label> labels;
    for (std::size_t f = 0; f < r.files.size(); f++) {
        const FileReport &file = r.files[f];
        labels.push_back({file.span.start, file.span.end,
                          "file " + std::to_string(f + 1) + " \"" + file.name + "\", " +
                              counted(static_cast<long>(file.check.file.next - file.check.file.header), "byte",
                                      "bytes")});
    }
    // Bytes a known dump confirms are no longer in doubt.
    std::vector<bool> doubted(r.byteAt.size(), false);
    // Turns the list into a flag for each offset, so the walk over the blocks need not search it
    // for every byte.
    for (std::size_t offset : r.suspect)
        doubted[offset] = true;
    for (const KnownMatch &m : r.known)
        for (const auto &c : m.same) {
            double from = c.first < r.byteAt.size() ? r.byteAt[c.first]->seconds : 0;
            // The range's end is one past its last byte, hence the - 1, and it is held to the
            // tape's length so that the index stays valid.
            const HeardByte *last = r.byteAt[std::min(c.second, r.byteAt.size()) - 1];
            labels.push_back({from, last->seconds, "confirmed: offsets " + std::to_string(c.first) + "-" +
                                                       std::to_string(c.second - 1) + " are " + knownSource(m) +
                                                       (r.cleared.empty() ? "" : ", its suspect bytes cleared")});
        }
    // The tape offset of the current block's first byte; offset + k is the byte's place in the
    // tape. It moves on by the whole block at the end of each pass.
    std::size_t offset = 0;
    for (const HeardBlock &b : r.blocks) {
        const std::vector<HeardByte> &bytes = b.bytes;
        // The loop has no step of its own: a trusted byte moves k by one, a run moves it to the
        // run's end.
        for (std::size_t k = 0; k < bytes.size();) {
            if (!doubted[offset + k]) {
                k++;
                continue;
            }
            // A run holds bytes of one sort: it ends where lost changes, at a trusted byte, or at
            // the end of the block.
            bool lost = bytes[k].lost;
            std::size_t end = k;
            float least = bytes[k].trust;
            std::string values;
            while (end < bytes.size() && doubted[offset + end] && bytes[end].lost == lost) {
                // Taken over the whole run, also past the eighth byte, after which values are no
                // longer listed. Ten suspect bytes show eight values, " ..." and the lowest trust
                // of all ten.
                least = std::min(least, bytes[end].trust);
                if (end - k < 8) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, " %02X", bytes[end].value);
                    values += hex;
                }
                end++;
            }
            std::size_t count = end - k;
            std::string where = count == 1 ? "offset " + std::to_string(offset + k)
                                           : "offsets " + std::to_string(offset + k) + "-" +
                                                 std::to_string(offset + end - 1);
            std::string text = lost ? "lost: " + counted(static_cast<long>(count), "byte", "bytes") + " at " + where
                                    : "suspect: " + where + ", read" + values + (count > 8 ? " ..." : "") +
                                          ", trust " + number(least, "%.1f");
            // The last byte's time is its start, so its length is added to cover it: 11/1200 s,
            // about 9.2 ms, at normal speed. The run has at least one byte, so end - 1 is valid.
            labels.push_back({bytes[k].seconds, bytes[end - 1].seconds + byteSeconds(b), text});
            k = end;
        }
        for (double at : b.marks)
            labels.push_back({at, at + byteSeconds(b), "edit: a byte off the grid CSAVE keeps, or a splice"});
        offset += bytes.size();
    }
    // Labels were added by kind, so they are sorted by start. The sort is stable: a file's label
    // stays ahead of a suspect byte that starts at the same moment.
    std::stable_sort(labels.begin(), labels.end(), [](const Label &a, const Label &b) { return a.from < b.from; });
    std::string track;
    // A label's end is never written before its start. The tabs and the line end are the format's
    // only separators, so a label's text must contain neither.
    for (const Label &l : labels)
        track += number(l.from, "%.6f") + "\t" + number(std::max(l.from, l.to), "%.6f") + "\t" + l.text + "\n";
    return track;
}

// The tape as the output's name asks: .cas as it is, or .p6t with each
// block's measured timings.
static Next writeTape(const std::string &target, const Report &r)
{
    std::vector<unsigned char> bytes = r.tape;
    // The name needs something before the extension: "a.p6t" counts, ".p6t" alone does not. Every
    // other name gets the plain bytes.
    bool asP6t = target.size() > 4 && target.compare(target.size() - 4, 4, ".p6t") == 0;
    if (asP6t) {
        P6tFooter footer = recoveredFooter(r.blocks, r.tape);
        // Tested before the P6T is built, so nothing is written for a tape with too many blocks.
        if (footer.count > 255)
            return cliFileFail(program, "the tape has " + std::to_string(footer.count) +
                                            " blocks, more than a P6T holds (255): write a .cas");
        bytes = p6tBytes(r.tape.data(), r.tape.size(), footer);
    }
    return cliWriteFile(program, target.c_str(), bytes);
}

} // namespace

// Checks all names first, then decodes, prints the report and writes tape, labels and JSON in that
// order. The checks share one pattern: next takes the result and its stop ends the program with
// its status.
int main(int argc, char *argv[])
{
    CliLine line;
    Settings s;
    Next next = cliOptions(program, argc, argv, &line, &s, apply);
    if (next.stop)
        return next.status;
    std::string target = s.outName != nullptr ? s.outName : withExtension(line.inputs[0], "cas");
    // Compared with every recording given, so that the tape cannot replace one of its own sources.
    if ((next = cliOutputIsInput(program, target.c_str(), line.inputs)).stop)
        return next.status;
    // The kinds -o may name, ended by fileUnknown. A derived name needs no such test, as its
    // extension is set to cas.
    static const FileKind writes[] = {fileCas, fileP6t, fileUnknown};
    if (s.outName != nullptr && (next = cliOutputKind(program, s.outName, writes)).stop)
        return next.status;
    bool jsonToStdout = s.jsonName != nullptr && std::strcmp(s.jsonName, "-") == 0;
    if (s.jsonName != nullptr && (next = cliOutputIsInput(program, s.jsonName, line.inputs, "--json")).stop)
        return next.status;
    if (jsonToStdout && target == "-")
        return cliWrong(program, "the tape and the JSON cannot both go to standard output").status;
    // Everything that would stop the outputs being written is found before
    // the recordings are decoded, which may take long.
    if (s.jsonName != nullptr && (next = cliOutputsClash(program, target.c_str(), "-o", s.jsonName, "--json")).stop)
        return next.status;
    if ((next = cliCheckOutput(program, target.c_str())).stop)
        return next.status;
    if (s.jsonName != nullptr && (next = cliCheckOutput(program, s.jsonName)).stop)
        return next.status;
    if (s.labelsName != nullptr) {
        // Labels are times in one recording.
        if (line.inputs.size() > 1)
            return cliWrong(program, "--labels marks the times of one recording: give only one").status;
        // The chain stops at the first check that fails, so next holds that check's status. The
        // comparison with the JSON's name is skipped when there is none.
        if ((next = cliOutputIsInput(program, s.labelsName, line.inputs, "--labels")).stop ||
            (next = cliOutputsClash(program, target.c_str(), "-o", s.labelsName, "--labels")).stop ||
            (s.jsonName != nullptr &&
             (next = cliOutputsClash(program, s.jsonName, "--json", s.labelsName, "--labels")).stop) ||
            (next = cliCheckOutput(program, s.labelsName)).stop)
            return next.status;
    }
    // Applies to the derived name only, where -f lifts the refusal to replace a file.
    if (s.outName == nullptr && (next = cliDerivedOutput(program, line.inputs[0], target, s.force)).stop)
        return next.status;
    // The report goes where standard output is not taken by a file's bytes.
    bool labelsToStdout = s.labelsName != nullptr && std::strcmp(s.labelsName, "-") == 0;
    std::FILE *out = jsonToStdout || labelsToStdout || target == "-" ? stderr : stdout;

    KnownLists known;
    cliFindKnown(program, s.known, s.jsonName != nullptr, &known);
    // The braces matter: stereo, recovered and status have no initial values of their own, and
    // stereo is read before it is first set.
    Report r{};
    r.target = target;
    // A recording that cannot be read, or belongs to another tape, ends the program here, before
    // any output is written.
    if ((next = recover(line, s, &known, &r)).stop)
        return next.status;
    printReport(out, r);
    // If the tape cannot be written, the labels and the JSON are not tried either. If nothing was
    // recovered there is no tape to write, but the JSON still follows.
    if (r.recovered && (next = writeTape(target, r)).stop)
        return next.status;
    // Every output is written before the words on the tape, so that they
    // and the JSON give the status p6rec exits with.
    std::string unwritten;
    // Unlike the tape, a failed label track does not end the program: its name is kept for the
    // closing line and the JSON is still written.
    if (r.recovered && s.labelsName != nullptr) {
        std::string track = labelTrack(r);
        if (cliWriteFile(program, s.labelsName, std::vector<unsigned char>(track.begin(), track.end())).stop)
            unwritten = s.labelsName;
    }
    // Set before the JSON is built, so that the JSON carries the status of a failed label track.
    if (!unwritten.empty())
        r.status = 2;
    if (s.jsonName != nullptr && !jsonToStdout) {
        std::string json = jsonReport(r, known);
        if (cliWriteFile(program, s.jsonName, std::vector<unsigned char>(json.begin(), json.end())).stop) {
            // Joins both names if the labels failed too, as in "a.txt and b.json".
            unwritten += (unwritten.empty() ? "" : " and ") + std::string(s.jsonName);
            r.status = 2;
        }
    }
    // The result is not used: recover has already set status 2, and the JSON may still have to go
    // to standard output.
    if (!r.recovered)
        cliFail(program, 2, "no tape could be recovered from the recording");
    else
        printTape(out, r);
    if (!unwritten.empty())
        std::fprintf(out, "not written: %s (status 2)\n", unwritten.c_str());
    if (!jsonToStdout)
        return r.status;
    std::string json = jsonReport(r, known);
    // Here out is standard error; it is flushed first so that the report appears ahead of the JSON
    // on a shared terminal.
    std::fflush(out);
    // fputs may only fill the buffer, so a full disk or a closed pipe can show first at the flush.
    // Both are tested, or an incomplete JSON could end with status 0.
    if (std::fputs(json.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
        return cliFileFail(program, std::string("standard output: ") + std::strerror(errno)).status;
    return r.status;
}
