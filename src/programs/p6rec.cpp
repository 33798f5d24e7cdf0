// p6rec: recovers the tape from recordings of a real cassette, and says
// which bytes to trust.
#include "cli/cli.h"
#include "cli/json.h"
#include "formats/p6t.h"
#include "formats/wavread.h"
#include "model/problems.h"
#include "model/tape.h"
#include "platform/files.h"
#include "rescue/recover.h"
#include "rescue/survey.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

enum { optJson = 256, optChannel };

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
    2,
    false,
    cliAnyOrder,
    nullptr,
};

// "1:23.456"
static std::string clock(double seconds)
{
    char text[32];
    long minutes = static_cast<long>(seconds / 60);
    std::snprintf(text, sizeof text, "%ld:%06.3f", minutes, seconds - 60.0 * static_cast<double>(minutes));
    return text;
}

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

// Decodes one recording, and gives the line that says what it is.
static Next decodeFile(const char *path, RecoveryChannels which, std::vector<std::vector<RecoveredBlock>> *out,
                      std::string *line, bool *stereo)
{
    WavStream stream;
    std::string why;
    int error = 0;
    int result = wavOpenFile(&stream, path, &why, &error);
    if (result != wavOk)
        return cliFileFail(program, std::string(path) + ": " +
                                       (result == wavUnsupported ? why : std::string(std::strerror(error))));
    const WavFormat &f = stream.format;
    if (f.rate < recoveryLowestRate) {
        wavClose(&stream);
        return cliFileFail(program, std::string(path) + ": the rate, " + std::to_string(f.rate) +
                                       " Hz, is too low for the 2400 Hz tone, which needs " +
                                       std::to_string(recoveryLowestRate) +
                                       " Hz or more: record it again at 44100 Hz");
    }
    *stereo = *stereo || f.channels > 1;
    CliProgress progress;
    progressStart(&progress, program, f.promised > static_cast<uint64_t>(f.rate) * 60);
    bool read = recoverStream(&stream, which, out, showProgress, &progress);
    error = errno;
    progressEnd(&progress);
    wavClose(&stream);
    if (!read)
        return cliFileFail(program, std::string(path) + ": " + std::strerror(error));
    char text[300];
    std::snprintf(text, sizeof text, "%s: %ld Hz, %d-bit %s, %s, %.1f s%s", path, f.rate, f.bits,
                  f.encoding == 3 ? "float" : "PCM", f.channels == 1 ? "mono" : "stereo",
                  wavSeconds(f, f.frames), wavCutShort(f) ? " (cut short: its header promises more)" : "");
    *line = text;
    return goOn();
}

static const char *channelName(int channel, bool stereo)
{
    if (!stereo)
        return "mono";
    return channel == 0 ? "left channel" : channel == 1 ? "right channel" : "both channels";
}

struct Settings {
    const char *outName = nullptr;
    const char *jsonName = nullptr;
    RecoveryChannels which = recoverBoth;
};

static Next apply(const CliGiven &given, Settings *s)
{
    if (given.code == 'o') {
        s->outName = given.argument;
    } else if (given.code == optJson) {
        s->jsonName = given.argument;
    } else {
        std::string name = given.argument;
        if (name != "left" && name != "right" && name != "both")
            return cliWrong(program, "the channel must be left, right or both, not " + name);
        s->which = name == "left" ? recoverLeft : name == "right" ? recoverRight : recoverBoth;
    }
    return goOn();
}

// The recovered tape and what is known of each of its bytes.
struct Recovered {
    std::vector<RecoveredBlock> blocks;
    std::vector<unsigned char> tape;
    std::vector<const RecoveredByte *> byteAt;
    std::vector<std::size_t> suspect; // offsets of the bytes not trusted
    bool stereo;
};

// Reports one file of the tape and adds it to the JSON.
static void reportFile(std::FILE *report, const Recovered &r, const FileCheck &c, std::size_t index, Json *j)
{
    std::size_t from = c.file.header, to = c.file.next;
    RecoveredSpan m = measureSpan(r.blocks, from, to);
    std::string name;
    for (int k = 0; k < tapeNameLength && c.name[k] != 0; k++)
        name += c.name[k] >= 0x20 && c.name[k] < 0x7F ? static_cast<char>(c.name[k]) : '?';
    std::fprintf(report, "file %zu \"%s\": %s at %s to %s, %s\n", index + 1, name.c_str(),
                 counted(static_cast<long>(to - from), "byte", "bytes").c_str(), clock(m.start).c_str(),
                 clock(m.end).c_str(), channelName(m.channel, r.stereo));
    double off = (m.speed - 1) * 100;
    std::fprintf(report, "  speed: %s (%.0f baud); wow %.1f %%, flutter %.1f %%\n",
                 std::fabs(off) < 0.05 ? "as it should be"
                                       : (number(std::fabs(off), "%.1f") + (off < 0 ? " % slow" : " % fast")).c_str(),
                 1200 * m.speed, m.wow, m.flutter);
    const char *phase = m.polarity == 1    ? "as CSAVE writes it"
                        : m.polarity == -1 ? "inverted"
                                           : "not clear (the signal is phase-shifted)";
    std::fprintf(report, "  signal-to-noise: %.0f dB in a bit cell; polarity %s\n", m.snrDb, phase);
    std::string checks = c.file.complete ? "header whole" : "header cut";
    if (c.loader.exec) {
        char loader[80];
        std::snprintf(loader, sizeof loader, "; loader %ld EXEC &H%04lX -> mode %d", c.loader.line, c.loader.entry,
                      c.loader.mode);
        checks += loader;
    } else if (c.basic.lines > 0) {
        checks += "; a BASIC program of " + counted(c.basic.lines, "line", "lines");
    }
    checks += c.file.ended ? "; end run found" : "; no end run";
    std::fprintf(report, "  checks: %s\n", checks.c_str());
    const std::vector<Problem> &found = c.problems;
    for (const Problem &problem : found)
        std::fprintf(report, "  problem: %s\n", describe(problem).c_str());

    jsonBegin(j, '{', true);
    jsonKey(j, "name");
    jsonString(j, name, true);
    jsonKey(j, "offset");
    jsonInteger(j, static_cast<long>(from));
    jsonKey(j, "bytes");
    jsonInteger(j, static_cast<long>(to - from));
    jsonKey(j, "from");
    jsonNumber(j, m.start);
    jsonKey(j, "to");
    jsonNumber(j, m.end);
    jsonKey(j, "speed");
    jsonNumber(j, m.speed, "%.4f");
    jsonKey(j, "wow");
    jsonNumber(j, m.wow, "%.2f");
    jsonKey(j, "flutter");
    jsonNumber(j, m.flutter, "%.2f");
    jsonKey(j, "snr");
    jsonNumber(j, m.snrDb, "%.1f");
    jsonKey(j, "polarity");
    jsonString(j, m.polarity == 1 ? "normal" : m.polarity == -1 ? "inverted" : "unclear");
    jsonKey(j, "channel");
    jsonString(j, !r.stereo ? "mono" : m.channel == 0 ? "left" : m.channel == 1 ? "right" : "both");
    jsonKey(j, "problems");
    jsonInteger(j, static_cast<long>(found.size()));

    // Bytes heard but in doubt, each by itself; places where the signal
    // had gone, as runs.
    std::string suspectText, lostText;
    std::size_t inFile = 0, runs = 0, lostCount = 0;
    jsonKey(j, "suspect");
    jsonBegin(j, '[');
    for (std::size_t s : r.suspect) {
        if (s < from || s >= to)
            continue;
        const RecoveredByte &byte = *r.byteAt[s];
        jsonBegin(j, '{');
        jsonKey(j, "offset");
        jsonInteger(j, static_cast<long>(s));
        jsonKey(j, "seconds");
        jsonNumber(j, byte.seconds);
        if (byte.lost) {
            jsonKey(j, "lost");
            jsonBool(j, true);
        }
        jsonEnd(j);
        if (!byte.lost) {
            if (inFile < 20)
                suspectText += (inFile == 0 ? "" : ", ") + std::string("offset ") + std::to_string(s) + " at " +
                               clock(byte.seconds);
            inFile++;
        }
    }
    jsonEnd(j);
    jsonKey(j, "lost");
    jsonBegin(j, '[');
    for (std::size_t s : r.suspect) {
        if (s < from || s >= to || !r.byteAt[s]->lost || (s > from && r.byteAt[s - 1]->lost))
            continue;
        std::size_t n = 1;
        while (s + n < to && r.byteAt[s + n]->lost)
            n++;
        lostCount += n;
        lostText += (runs++ == 0 ? "" : "; ") + counted(static_cast<long>(n), "byte", "bytes") + " from offset " +
                    std::to_string(s) + " at " + clock(r.byteAt[s]->seconds);
        jsonBegin(j, '{');
        jsonKey(j, "offset");
        jsonInteger(j, static_cast<long>(s));
        jsonKey(j, "bytes");
        jsonInteger(j, static_cast<long>(n));
        jsonKey(j, "seconds");
        jsonNumber(j, r.byteAt[s]->seconds);
        jsonEnd(j);
    }
    jsonEnd(j);
    jsonEnd(j);
    if (inFile > 20)
        suspectText += " and " + std::to_string(inFile - 20) + " more";
    // The lost bytes are suspect too: one count for all.
    std::string suspect = counted(static_cast<long>(inFile + lostCount), "byte", "bytes");
    if (inFile > 0)
        suspect += ": " + suspectText;
    if (lostCount > 0)
        suspect += std::string(inFile > 0 ? "; " : ", ") + (inFile > 0 ? counted(static_cast<long>(lostCount), "byte", "bytes") + " more" : std::string("all")) + " lost";
    std::fprintf(report, "  suspect: %s\n", inFile + lostCount == 0 ? "none" : suspect.c_str());
    if (runs > 0)
        std::fprintf(report, "  lost: %s; the signal had gone there, so only their places are kept (as 0xFF)\n",
                     lostText.c_str());
}

// Reports the whole tape, file by file, and puts the files into the JSON.
static void reportTape(std::FILE *report, const Recovered &r, Json *j)
{
    TapeCheck check = checkTape(r.tape.data(), r.tape.size());
    for (const Problem &problem : check.problems)
        std::fprintf(report, "problem: %s\n", describe(problem).c_str());
    jsonKey(j, "files");
    jsonBegin(j, '[');
    for (std::size_t f = 0; f < check.files.size(); f++)
        reportFile(report, r, check.files[f], f, j);
    jsonEnd(j);
}

// The tape as the output's name asks: .cas as it is, or .p6t with each
// block's measured timings.
static Next writeTape(const std::string &target, const Recovered &r)
{
    std::vector<unsigned char> bytes = r.tape;
    bool asP6t = target.size() > 4 && target.compare(target.size() - 4, 4, ".p6t") == 0;
    if (asP6t) {
        P6tFooter footer = recoveredFooter(r.blocks, r.tape);
        if (footer.count > 255)
            return cliFileFail(program, "the tape has " + std::to_string(footer.count) +
                                           " blocks, more than a P6T holds (255): write a .cas");
        bytes = p6tBytes(r.tape.data(), r.tape.size(), footer);
    }
    return cliWriteFile(program, target.c_str(), bytes);
}

// Why a recording gave no tape, from its steadiest tone: a carrier off the
// speeds the decoder reads, a carrier with no file after it, or none.
static std::string whyNothing(const char *path)
{
    WavStream stream;
    std::string why;
    int error = 0;
    ToneSurvey tone{};
    bool surveyed = wavOpenFile(&stream, path, &why, &error) == wavOk && surveyTones(&stream, &tone);
    wavClose(&stream);
    double speed = tone.hz / 2400;
    char text[400];
    if (!surveyed || !tone.found || speed < 0.5 || speed > 2) {
        std::snprintf(text, sizeof text, "no carrier (a steady tone near 2400 Hz) was found");
    } else if (speed < recoverySlowest || speed > recoveryFastest) {
        std::snprintf(text, sizeof text,
                      "a carrier at %.0f Hz holds for %.1f s: the tape plays %.0f %% too %s, and p6rec reads "
                      "speeds from %.2f to %.2f (a carrier from %.0f to %.0f Hz); change its speed first, "
                      "for example with sox IN.wav OUT.wav speed %.3f",
                      tone.hz, tone.seconds, std::fabs(speed - 1) * 100, speed > 1 ? "fast" : "slow",
                      recoverySlowest, recoveryFastest, 2400 * recoverySlowest, 2400 * recoveryFastest,
                      1 / speed);
    } else {
        std::snprintf(text, sizeof text,
                      "a carrier at %.0f Hz was found, but no file's header after it (a recording played "
                      "backwards, or one of no tape)",
                      tone.hz);
    }
    return text;
}

// Decodes every recording and puts them together.
static Next recover(const CliLine &line, const Settings &s, std::FILE *report, Recovered *r)
{
    std::vector<std::vector<RecoveredBlock>> recordings;
    std::vector<std::string> heard;
    r->stereo = false;
    for (const char *path : line.inputs) {
        std::string said;
        std::size_t before = recordings.size();
        Next next = decodeFile(path, s.which, &recordings, &said, &r->stereo);
        if (next.stop)
            return next;
        heard.push_back(said);
        // Recordings of different tapes put together would make one tape
        // that is neither.
        for (std::size_t k = before; k < recordings.size() && before > 0; k++)
            if (!sameTape(recordings[0], recordings[k]))
                return cliFail(program, 2, std::string(path) + " holds another tape than " + line.inputs[0] +
                                               " (the names of its files or its data differ): recover each "
                                               "on its own");
    }
    for (const std::string &said : heard)
        std::fprintf(report, "%s\n", said.c_str());
    r->blocks = mergeRecordings(recordings);
    r->tape = recoveredTape(r->blocks);
    if (r->tape.empty()) {
        std::fprintf(report, "nothing recovered: %s\n", whyNothing(line.inputs[0]).c_str());
        return cliFail(program, 2, "no tape could be recovered from the recording");
    }
    for (const RecoveredBlock &b : r->blocks)
        for (const RecoveredByte &byte : b.bytes)
            r->byteAt.push_back(&byte);
    for (std::size_t i = 0; i < r->byteAt.size(); i++)
        if (r->byteAt[i]->trust < recoveryTrusted)
            r->suspect.push_back(i);
    return goOn();
}

int main(int argc, char *argv[])
{
    CliLine line;
    Settings s;
    Next next = cliOptions(program, argc, argv, &line, &s, apply);
    if (next.stop)
        return next.status;
    std::string target = s.outName != nullptr ? s.outName : withExtension(line.inputs[0], "cas");
    if ((next = cliOutputIsInput(program, target.c_str(), line.inputs)).stop)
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
    // The report goes where standard output is not taken by a file's bytes.
    std::FILE *report = jsonToStdout || target == "-" ? stderr : stdout;

    Recovered r;
    if ((next = recover(line, s, report, &r)).stop)
        return next.status;
    Json j;
    jsonBegin(&j, '{');
    jsonKey(&j, "tape");
    jsonString(&j, target, true);
    jsonKey(&j, "bytes");
    jsonInteger(&j, static_cast<long>(r.tape.size()));
    jsonKey(&j, "suspect");
    jsonBegin(&j, '[', true);
    for (std::size_t offset : r.suspect)
        jsonInteger(&j, static_cast<long>(offset));
    jsonEnd(&j);
    int failed = problemCount(checkTape(r.tape.data(), r.tape.size()));
    jsonKey(&j, "problems");
    jsonInteger(&j, failed);
    reportTape(report, r, &j);
    if ((next = writeTape(target, r)).stop)
        return next.status;
    std::fprintf(report, "tape: %s, %s, %s\n", target == "-" ? "standard output" : target.c_str(),
                 counted(static_cast<long>(r.tape.size()), "byte", "bytes").c_str(),
                 r.suspect.empty() ? "every byte trusted"
                                   : (counted(static_cast<long>(r.suspect.size()), "byte", "bytes") + " suspect").c_str());
    TapeCheck check = checkTape(r.tape.data(), r.tape.size());
    if (target != "-" && !check.files.empty() && !check.files[0].loader.exec && check.files[0].basic.lines > 0)
        std::fprintf(report, "listing: p6bas %s\n", target.c_str());
    int status = r.suspect.empty() && failed == 0 ? 0 : 1;
    jsonKey(&j, "status");
    jsonInteger(&j, status);
    jsonEnd(&j);
    if (s.jsonName == nullptr)
        return status;
    if (!jsonToStdout)
        return (next = cliWriteFile(program, s.jsonName, std::vector<unsigned char>(j.text.begin(), j.text.end()))).stop
                   ? next.status
                   : status;
    if (std::fputs(j.text.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
        return cliFileFail(program, std::string("standard output: ") + std::strerror(errno)).status;
    return status;
}
