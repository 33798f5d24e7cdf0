// p6rec: recovers the tape from recordings of a real cassette, and says
// which bytes to trust.
#include "cli.h"
#include "files.h"
#include "p6t.h"
#include "recover.h"
#include "tape.h"
#include "wavfile.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Turns one or more recordings into a single tape file and a report on how far each byte can be
// relied on. decodeFile adds the blocks heard in each recording to one list, mergeRecordings makes
// one sequence of them, and recoveredTape gives the bytes. main then runs the tape model over
// those bytes and joins its findings to the measurements through byte offsets, which the text
// report, the JSON and the suspect list all share. The tape is written before the JSON, and the
// exit status is worked out between the two because the JSON contains it.
enum { optJson = 256, optChannel };

// The codes from 256 up cannot clash with a letter code such as 'o'. The option loop in main takes
// whatever is neither 'o' nor optJson for --channel, so a new option needs a branch of its own
// there.
static const CliOption options[] = {
    {'o', 'o', nullptr, true}, {optJson, 0, "json", true}, {optChannel, 0, "channel", true},
    {0, 0, nullptr, false}};

static const CliProgram program = {
    "p6rec",
    "usage: p6rec [-o OUT.cas|OUT.p6t] [--json FILE] [--channel left|right|both]\n"
    "             RECORDING.wav [MORE.wav...]\n",
    "Recovers the tape from recordings of a cassette and flags every byte it is not\n"
    "sure of. Several recordings of one tape (two passes, two decks) are put together.\n"
    "  -o FILE            the tape: .cas, or .p6t with the measured timings (default: the\n"
    "                     first recording's name with the extension cas)\n"
    "  --json FILE        the report as JSON; its \"suspect\" lists the offsets not trusted\n"
    "  --channel WHICH    left, right or both (default) of a stereo recording\n"
    "  --help, --version  this help, or the version\n"
    "Status: 0 every byte trusted and every check passed, 1 a tape was written but some\n"
    "bytes are suspect or a check failed, 2 nothing recovered or a recording unreadable.\n",
    options,
    0,
    "recording",
    2,
};

// "1:23.456"
static std::string clock(double seconds)
{
    char text[32];
    // The cast cuts off to whole minutes, and the rest is padded to six characters: 65.5 seconds
    // gives 1 minute and 5.5 seconds, printed as 1:05.500.
    long minutes = static_cast<long>(seconds / 60);
    std::snprintf(text, sizeof text, "%ld:%06.3f", minutes, seconds - 60.0 * static_cast<double>(minutes));
    return text;
}

static std::string json(const std::string &text) { return cliJson(text, true); }

static std::string number(double value, const char *format = "%.3f")
{
    char text[40];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Callback for recoverStream; context is the CliProgress that decodeFile keeps on its stack for
// the length of that call.
static void showProgress(void *context, uint64_t done, uint64_t total)
{
    progressUpdate(static_cast<CliProgress *>(context), done, total);
}

// Decodes one recording; returns an exit status on failure, else -1 and the
// line that says what it is.
static int decodeFile(const char *path, RecoveryChannels which, std::vector<std::vector<RecoveredBlock>> *out,
                      std::string *line, bool *stereo)
{
    std::FILE *in = std::fopen(path, "rb");
    if (in == nullptr)
        return cliFail(program, 2, std::string(path) + ": " + std::strerror(errno));
    unsigned char riff[12] = {0};
    std::size_t got = std::fread(riff, 1, sizeof riff, in);
    // One static stream serves each call, so the function must not be entered again while a
    // recording is still being read.
    static WavStream stream;
    std::string why;
    // With fewer than 12 bytes wavOpen is not called. The result is then set to wavUnsupported, so
    // that the message below comes from why and not from errno.
    int result = got == sizeof riff ? wavOpen(&stream, in, riff, &why) : wavUnsupported;
    if (got != sizeof riff)
        why = looksLikeWav(riff, got) ? "the WAV file is cut short" : "not a RIFF/WAVE file";
    if (result != wavOk) {
        int error = errno;
        std::fclose(in);
        return cliFail(program, 2, std::string(path) + ": " + (result == wavReadError ? std::strerror(error) : why));
    }
    // The stereo flag is only ever raised, never cleared: one recording with more than one channel
    // makes the report name channels for the whole run.
    const WavFormat &f = stream.format;
    *stereo = *stereo || f.channels > 1;
    CliProgress progress;
    // The last argument is true when the header promises more than a minute of sound, at 44100 Hz
    // more than 2646000 frames. The rate is widened to 64 bits before the multiplication, so a
    // high rate cannot overflow it.
    progressStart(&progress, program, f.promised > static_cast<uint64_t>(f.rate) * 60);
    bool read = recoverStream(&stream, which, out, showProgress, &progress);
    // Kept before progressEnd and fclose, either of which may change errno, for the message if
    // reading failed.
    int error = errno;
    progressEnd(&progress);
    std::fclose(in);
    if (!read)
        return cliFail(program, 2, std::string(path) + ": " + std::strerror(error));
    char text[300];
    std::snprintf(text, sizeof text, "%s: %ld Hz, %d-bit %s, %s, %.1f s%s", path, f.rate, f.bits,
                  f.encoding == 3 ? "float" : "PCM", f.channels == 1 ? "mono" : "stereo",
                  wavSeconds(f, f.frames), wavCutShort(f) ? " (cut short: its header promises more)" : "");
    *line = text;
    return -1;
}

static const char *channelName(int channel, bool stereo)
{
    if (!stereo)
        return "mono";
    return channel == 0 ? "left channel" : channel == 1 ? "right channel" : "both channels";
}

int main(int argc, char *argv[])
{
    CliLine line;
    int status = cliParse(program, argc, argv, &line);
    if (status >= 0)
        return status;
    const char *outName = nullptr;
    const char *jsonName = nullptr;
    RecoveryChannels which = recoverBoth;
    for (const CliGiven &given : line.options) {
        if (given.code == 'o') {
            outName = given.argument;
        } else if (given.code == optJson) {
            jsonName = given.argument;
        } else {
            std::string name = given.argument;
            if (name != "left" && name != "right" && name != "both")
                return cliWrong(program, "the channel must be left, right or both, not " + name);
            which = name == "left" ? recoverLeft : name == "right" ? recoverRight : recoverBoth;
        }
    }
    std::string target = outName != nullptr ? outName : withExtension(line.inputs[0], "cas");
    // A bare ".p6t" is too short to count as a name with that extension. The comparison is
    // case-sensitive, so OUT.P6T gets plain cassette bytes.
    bool asP6t = target.size() > 4 && target.compare(target.size() - 4, 4, ".p6t") == 0;
    // A target of "-" is standard output and not a file, so there is no input it could overwrite.
    if (target != "-" && cliOutputIsInput(program, target.c_str(), line.inputs))
        return 2;
    bool jsonToStdout = jsonName != nullptr && std::strcmp(jsonName, "-") == 0;
    if (jsonName != nullptr && !jsonToStdout && cliOutputIsInput(program, jsonName, line.inputs, "--json"))
        return 2;
    if (jsonToStdout && target == "-")
        return cliWrong(program, "the tape and the JSON cannot both go to standard output");
    // The report goes where standard output is not taken by a file's bytes.
    std::FILE *report = jsonToStdout || target == "-" ? stderr : stdout;

    std::vector<std::vector<RecoveredBlock>> recordings;
    std::vector<std::string> heard;
    bool stereo = false;
    // One unreadable recording ends the run before a tape is written. The describing lines are
    // collected and printed only after the last recording is decoded, so a failed run leaves none
    // of them in the report.
    for (const char *path : line.inputs) {
        std::string said;
        if ((status = decodeFile(path, which, &recordings, &said, &stereo)) >= 0)
            return status;
        heard.push_back(said);
    }
    for (const std::string &said : heard)
        std::fprintf(report, "%s\n", said.c_str());
    std::vector<RecoveredBlock> blocks = mergeRecordings(recordings);
    std::vector<unsigned char> tape = recoveredTape(blocks);
    if (tape.empty()) {
        std::fprintf(report, "nothing recovered: no carrier and bytes were found\n");
        return cliFail(program, 2, "no tape could be recovered from the recording");
    }

    // Where each byte lies, and whether it is trusted.
    std::vector<const RecoveredByte *> byteAt;
    // The index in byteAt serves as the tape offset from here on, which holds only while
    // recoveredTape lays out the same bytes in the same order. The pointers reach into blocks, so
    // blocks must not be changed while byteAt is in use.
    for (const RecoveredBlock &b : blocks)
        for (const RecoveredByte &byte : b.bytes)
            byteAt.push_back(&byte);
    std::vector<std::size_t> suspect;
    for (std::size_t i = 0; i < byteAt.size(); i++)
        if (byteAt[i]->trust < recoveryTrusted)
            suspect.push_back(i);

    TapeCheck check = checkTape(tape.data(), tape.size());
    int failed = 0;
    std::vector<std::string> tapeWide;
    tapeProblems(check, &tapeWide);
    failed += static_cast<int>(tapeWide.size());
    for (const std::string &text : tapeWide)
        std::fprintf(report, "problem: %s\n", text.c_str());
    std::string filesJson;
    for (std::size_t f = 0; f < check.files.size(); f++) {
        const FileCheck &c = check.files[f];
        // The file covers the offsets from "from" up to, but not including, "to".
        std::size_t from = c.file.header, to = c.file.next;
        RecoveredSpan m = measureSpan(blocks, from, to);
        double speed = m.speed, wow = m.wow, flutter = m.flutter, snr = m.snrDb;
        int polarity = m.polarity, channel = m.channel;
        std::string name;
        // The name ends at its first zero byte or after tapeNameLength bytes. Anything unprintable
        // becomes a question mark, so both the report and the JSON get plain ASCII.
        for (int k = 0; k < tapeNameLength; k++) {
            unsigned char ch = c.name[k];
            if (ch == 0)
                break;
            name += ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : '?';
        }
        double start = m.start, end = m.end;
        std::fprintf(report, "file %zu \"%s\": %s at %s to %s, %s\n", f + 1, name.c_str(),
                    counted(static_cast<long>(to - from), "byte", "bytes").c_str(), clock(start).c_str(),
                    clock(end).c_str(), channelName(channel, stereo));
        // speed is a ratio to the right speed: 1.02 makes off 2, printed as 2.0 % fast and 1224
        // baud. Below 0.05 the figure would round to 0.0, so words take its place.
        double off = (speed - 1) * 100;
        std::fprintf(report, "  speed: %s (%.0f baud); wow %.1f %%, flutter %.1f %%\n",
                    std::fabs(off) < 0.05 ? "as it should be"
                                          : (number(std::fabs(off), "%.1f") + (off < 0 ? " % slow" : " % fast")).c_str(),
                    1200 * speed, wow, flutter);
        const char *phase = polarity == 1 ? "as CSAVE writes it" : polarity == -1 ? "inverted" : "not clear (the signal is phase-shifted)";
        std::fprintf(report, "  signal-to-noise: %.0f dB in a bit cell; polarity %s\n", snr, phase);
        std::string checks = c.file.complete ? "header whole" : "header cut";
        if (c.loader.exec) {
            char loader[80];
            std::snprintf(loader, sizeof loader, "; loader %ld EXEC &H%04lX -> mode %d", c.loader.line,
                          c.loader.entry, c.loader.mode);
            checks += loader;
        }
        else if (c.basic.lines > 0)
            checks += "; a BASIC program of " + counted(c.basic.lines, "line", "lines");
        checks += c.file.ended ? "; end run found" : "; no end run";
        std::fprintf(report, "  checks: %s\n", checks.c_str());
        std::vector<std::string> found;
        fileProblems(c, &found);
        for (const std::string &text : found)
            std::fprintf(report, "  problem: %s\n", text.c_str());
        failed += static_cast<int>(found.size());
        // Bytes heard but in doubt, each by itself; places where the signal
        // had gone, as runs.
        std::string suspectText, suspectJson, lostText, lostJson;
        std::size_t inFile = 0, runs = 0;
        // suspect covers the whole tape, so offsets outside this file are passed over. Those
        // inside all go into suspectJson, lost or not; the text then parts them into single
        // doubtful bytes and lost runs.
        for (std::size_t k = 0; k < suspect.size(); k++) {
            std::size_t s = suspect[k];
            if (s < from || s >= to)
                continue;
            suspectJson += (suspectJson.empty() ? "" : ", ") + std::string("{\"offset\": ") + std::to_string(s) +
                           ", \"seconds\": " + number(byteAt[s]->seconds) +
                           (byteAt[s]->lost ? ", \"lost\": true}" : "}");
            if (byteAt[s]->lost) {
                // A run is reported once, at its first byte: with 100 to 102 lost, offset 100
                // counts n up to 3, and 101 and 102 are passed over here. Testing s > from first
                // keeps the look back inside this file, and inside byteAt when s is 0.
                if (s > from && byteAt[s - 1]->lost)
                    continue;
                std::size_t n = 1;
                while (s + n < to && byteAt[s + n]->lost)
                    n++;
                std::string run = counted(static_cast<long>(n), "byte", "bytes") + " from offset " +
                                  std::to_string(s) + " at " + clock(byteAt[s]->seconds);
                lostText += (runs++ == 0 ? "" : "; ") + run;
                lostJson += (lostJson.empty() ? "" : ", ") + std::string("{\"offset\": ") + std::to_string(s) +
                            ", \"bytes\": " + std::to_string(n) + ", \"seconds\": " + number(byteAt[s]->seconds) + "}";
                continue;
            }
            // The text names the first 20 doubtful bytes and only counts the rest, so 23 of them
            // end in "and 3 more". The JSON lists them all.
            if (inFile < 20)
                suspectText += (inFile == 0 ? "" : ", ") + std::string("offset ") + std::to_string(s) +
                               " at " + clock(byteAt[s]->seconds);
            inFile++;
        }
        if (inFile > 20)
            suspectText += " and " + std::to_string(inFile - 20) + " more";
        std::fprintf(report, "  suspect: %s\n", inFile == 0 ? "none" : (counted(static_cast<long>(inFile), "byte", "bytes") + ": " + suspectText).c_str());
        if (runs > 0)
            std::fprintf(report, "  lost: %s; the signal had gone there, so only their places are kept (as 0xFF)\n",
                        lostText.c_str());
        filesJson += std::string(f == 0 ? "\n" : ",\n") + "    {\"name\": " + json(name) +
                     ", \"offset\": " + std::to_string(from) + ", \"bytes\": " + std::to_string(to - from) +
                     ", \"from\": " + number(start) + ", \"to\": " + number(end) +
                     ", \"speed\": " + number(speed, "%.4f") + ", \"wow\": " + number(wow, "%.2f") +
                     ", \"flutter\": " + number(flutter, "%.2f") + ", \"snr\": " + number(snr, "%.1f") +
                     ", \"polarity\": " + json(polarity == 1 ? "normal" : polarity == -1 ? "inverted" : "unclear") +
                     ", \"channel\": " + json(!stereo ? "mono" : channel == 0 ? "left" : channel == 1 ? "right" : "both") +
                     ", \"problems\": " + std::to_string(found.size()) + ", \"suspect\": [" + suspectJson + "]" +
                     ", \"lost\": [" + lostJson + "]}";
    }

    // The tape, whole or not at all.
    std::vector<unsigned char> bytes = tape;
    if (asP6t) {
        P6tFooter footer = recoveredFooter(blocks, tape);
        // Refused before cliWriteFile is called, so a tape with too many blocks leaves no output
        // file from this run.
        if (footer.count > 255)
            return cliFail(program, 2, "the tape has " + std::to_string(footer.count) +
                                           " blocks, more than a P6T holds (255): write a .cas");
        bytes = p6tBytes(tape.data(), tape.size(), footer);
    }
    if ((status = cliWriteFile(program, target.c_str(), bytes)) != 0)
        return status;
    bool toStdout = target == "-";
    std::fprintf(report, "tape: %s, %s, %s\n",
                 toStdout ? "standard output" : target.c_str(),
                 counted(static_cast<long>(tape.size()), "byte", "bytes").c_str(),
                 suspect.empty() ? "every byte trusted"
                                 : (counted(static_cast<long>(suspect.size()), "byte", "bytes") + " suspect").c_str());
    // suspect is counted over the whole tape, so a doubtful byte that falls in no file still makes
    // the status 1. This must be settled before the JSON text is built.
    status = suspect.empty() && failed == 0 ? 0 : 1;
    if (jsonName != nullptr) {
        std::string list;
        for (std::size_t i = 0; i < suspect.size(); i++)
            list += (i == 0 ? "" : ", ") + std::to_string(suspect[i]);
        std::string text = "{\n  \"tape\": " + json(target) + ",\n  \"bytes\": " + std::to_string(tape.size()) +
                           ",\n  \"suspect\": [" + list + "],\n  \"problems\": " + std::to_string(failed) +
                           ",\n  \"files\": [" + filesJson + "\n  ],\n  \"status\": " + std::to_string(status) + "\n}\n";
        // The tape is already written at this point, yet a report that cannot be written still
        // turns the exit status into 2.
        if (!jsonToStdout)
            return cliWriteFile(program, jsonName, std::vector<unsigned char>(text.begin(), text.end())) != 0 ? 2
                                                                                                          : status;
        // fputs may only fill the buffer, so fflush is checked too: a full disk can show itself
        // only there.
        if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
            return cliFail(program, 2, std::string("standard output: ") + std::strerror(errno));
    }
    return status;
}
