// Test helper: writes a degraded copy of a WAV file that p6wav wrote, or
// makes a seed's whole recording, or scores the recovery decoder on seeds.
// usage: degradetool IN.wav DAMAGE SEED OUT.wav   (keeps IN's rate and width;
//                                                  degradetool --list names them)
//        degradetool --tape CODE LINES OUT.cas     (the tape the tests use)
//        degradetool --scenario DAMAGE SEED OUT    (OUT.cas, the seed's tape, and
//                                                  OUT.wav, its damaged recording)
//        degradetool --figures DAMAGE FIRST LAST   (per seed and in all: exact,
//                                                  flagged correct, trusted wrong)
//        degradetool --table FIRST LAST [DAMAGE]   (every damage, or one, on each seed,
//                                                  side by side: how its bytes came
//                                                  back, and the reliability table)
//        degradetool --wrong DAMAGE FIRST LAST [TAPE.cas]
//                                                 (each wrong byte trusted: where it lies,
//                                                  its trust, and the bytes around; with
//                                                  TAPE, on damaged copies of its recording)
#include "degrade.h"
#include "scenario.h"
#include "support.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

bool writeBytes(const std::string &path, const std::vector<unsigned char> &bytes)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "degradetool: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

unsigned number(const char *text)
{
    return static_cast<unsigned>(std::strtoul(text, nullptr, 10));
}

int figures(const std::string &damage, unsigned first, unsigned last)
{
    long exact = 0, runs = 0, flagged = 0, correct = 0, wrong = 0;
    for (unsigned seed = first; seed <= last; seed++) {
        Recordings r;
        if (!recordingsFor(damage, seed, &r))
            return 2;
        std::vector<HeardBlock> blocks = decode(r.audio);
        Score s = score(r.truth, blocks);
        int edits = 0, clearEdits = 0, throughout = 0, clearMarks = 0;
        double seconds = 0;
        for (const HeardBlock &b : blocks) {
            edits += b.edits;
            clearEdits += b.clearEdits;
            clearMarks += b.clearMarks;
            throughout += b.editedThroughout;
            seconds += b.end - b.start;
        }
        if (std::getenv("P6TAPE_MARKS") != nullptr)
            for (const HeardBlock &b : blocks) {
                std::printf("  block at %.3f: %zu bytes, calibration %.2f, fades:", b.start, b.bytes.size(), b.calibration);
                for (double m : b.fades)
                    std::printf(" %.3f", m);
                std::printf("; stretches:");
                for (float c : b.calibrations)
                    std::printf(" %.2f", c);
                std::printf("; marks:");
                for (double m : b.marks)
                    std::printf(" %.3f", m);
                std::printf("\n");
            }
        std::printf("%s seed %u: %s, %ld of %ld correct bytes flagged, %ld wrong bytes trusted; %d edits (%d clear) in %.1f s, "
                    "%d of %zu blocks edited throughout, %d marks where clear\n",
                    damage.c_str(), seed, s.exact ? "exact" : "not exact", s.flaggedCorrect, s.correct,
                    s.wrongUnflagged, edits, clearEdits, seconds, throughout, blocks.size(), clearMarks);
        runs++;
        exact += s.exact;
        flagged += s.flaggedCorrect;
        correct += s.correct;
        wrong += s.wrongUnflagged;
    }
    std::printf("%s: %ld of %ld exact, %ld of %ld correct bytes flagged, %ld wrong bytes trusted\n", damage.c_str(),
                exact, runs, flagged, correct, wrong);
    return 0;
}

// Every damage at hand on each seed, side by side on every core: for each
// damage how often the tape came back exact and how its bytes came back
// (right and trusted, right and flagged, wrong and flagged, wrong and
// trusted, lost), then the reliability table of all of them: how sure the
// decoder is against how often it is right. With a damage named, only it.
int table(unsigned first, unsigned last, const char *only)
{
    std::vector<DamageKind> kinds;
    for (const DamageKind &kind : damages()) {
        if (only != nullptr && kind.name != only)
            continue;
        if (!toolAtHand(kind)) {
            std::printf("%s: skipped, %s is not installed\n", kind.name.c_str(), kind.tool);
            continue;
        }
        kinds.push_back(kind);
    }
    const std::size_t seeds = last >= first ? last - first + 1 : 0, jobs = kinds.size() * seeds;
    std::vector<Score> scores(jobs);
    std::vector<bool> machine(jobs);
    std::atomic<std::size_t> next(0);
    auto work = [&]() {
        for (std::size_t job; (job = next++) < jobs;) {
            unsigned seed = first + static_cast<unsigned>(job % seeds);
            scores[job] = scenario(kinds[job / seeds].name, seed);
            machine[job] = playingFor(kinds[job / seeds].name, seed).timing.machine;
        }
    };
    std::vector<std::thread> threads;
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned t = 0; t < cores; t++)
        threads.emplace_back(work);
    for (std::thread &t : threads)
        t.join();
    Reliability all;
    Score total{}, byTiming[2] = {};
    std::printf("| damage | exact | right, trusted | right, flagged | wrong, flagged | wrong, trusted | lost |\n"
                "|---|---|---|---|---|---|---|\n");
    for (std::size_t k = 0; k < kinds.size(); k++) {
        Score sum{};
        long exact = 0;
        for (std::size_t i = 0; i < seeds; i++) {
            const Score &s = scores[k * seeds + i];
            addScore(&all, s);
            exact += s.exact;
            for (Score *into : {&sum, &total, &byTiming[machine[k * seeds + i] ? 1 : 0]}) {
                into->correct += s.correct;
                into->flaggedCorrect += s.flaggedCorrect;
                into->wrongFlagged += s.wrongFlagged;
                into->wrongUnflagged += s.wrongUnflagged;
                into->lost += s.lost;
                into->exact = into->exact || s.exact;
            }
            byTiming[machine[k * seeds + i] ? 1 : 0].trustedBytes += s.exact;
            byTiming[machine[k * seeds + i] ? 1 : 0].bytes[0]++;
        }
        std::printf("| %s | %ld of %zu | %ld | %ld | %ld | %ld | %ld |\n", kinds[k].name.c_str(), exact, seeds,
                    sum.correct - sum.flaggedCorrect, sum.flaggedCorrect, sum.wrongFlagged, sum.wrongUnflagged,
                    sum.lost);
    }
    std::printf("| all | | %ld | %ld | %ld | %ld | %ld |\n", total.correct - total.flaggedCorrect,
                total.flaggedCorrect, total.wrongFlagged, total.wrongUnflagged, total.lost);
    const char *timings[2] = {"p6wav's timing", "a real machine's timing"};
    for (int t = 0; t < 2; t++)
        std::printf("%s: %ld of %ld exact; %ld right trusted, %ld right flagged, %ld wrong flagged, %ld wrong "
                    "trusted, %ld lost\n",
                    timings[t], byTiming[t].trustedBytes, byTiming[t].bytes[0],
                    byTiming[t].correct - byTiming[t].flaggedCorrect, byTiming[t].flaggedCorrect,
                    byTiming[t].wrongFlagged, byTiming[t].wrongUnflagged, byTiming[t].lost);
    std::printf("\nall damages, seeds %u to %u:\n%s", first, last, reliabilityTable(all).c_str());
    return 0;
}

// Each wrong byte that is trusted, with the bytes around it as heard and
// as they are on the tape, for finding out why.
int wrong(const std::string &damage, unsigned first, unsigned last, const char *tapePath)
{
    const Bytes tape = tapePath != nullptr ? readBytes(tapePath) : Bytes();
    if (tapePath != nullptr && tape.empty()) {
        std::fprintf(stderr, "degradetool: cannot read %s\n", tapePath);
        return 2;
    }
    for (unsigned seed = first; seed <= last; seed++) {
        Recordings r;
        if (tapePath != nullptr) {
            r.truth = tape;
            r.audio.resize(1);
            if (!degrade(damage, seed, recordingOf(tape), &r.audio[0]))
                return 2;
        } else if (!recordingsFor(damage, seed, &r))
            return 2;
        std::vector<HeardBlock> blocks = decode(r.audio);
        std::vector<std::size_t> at;
        score(r.truth, blocks, &at);
        std::vector<HeardByte> heard;
        for (const HeardBlock &b : blocks)
            heard.insert(heard.end(), b.bytes.begin(), b.bytes.end());
        for (std::size_t k : at) {
            std::printf("seed %u: offset %zu at %.3f s, trust %.1f, read %02X\n  heard:", seed, k, heard[k].seconds,
                        heard[k].trust, heard[k].value);
            for (std::size_t j = k >= 6 ? k - 6 : 0; j < k + 7 && j < heard.size(); j++)
                std::printf(" %02X/%.0f%s", heard[j].value, heard[j].trust, j == k ? "*" : "");
            std::printf("\n  tape: ");
            for (std::size_t j = k >= 6 ? k - 6 : 0; j < k + 7 && j < r.truth.size(); j++)
                std::printf(" %02X", r.truth[j]);
            std::printf("\n");
        }
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const std::string &name : degradations())
            std::printf("%s\n", name.c_str());
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "--tape") == 0)
        return writeBytes(argv[4], testTape(number(argv[2]), std::atoi(argv[3]))) ? 0 : 2;
    if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "--wrong") == 0)
        return wrong(argv[2], number(argv[3]), number(argv[4]), argc == 6 ? argv[5] : nullptr);
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--table") == 0)
        return table(number(argv[2]), number(argv[3]), argc == 5 ? argv[4] : nullptr);
    if (argc == 5 && std::strcmp(argv[1], "--figures") == 0)
        return figures(argv[2], number(argv[3]), number(argv[4]));
    if (argc == 5 && std::strcmp(argv[1], "--scenario") == 0) {
        unsigned seed = number(argv[3]);
        Recordings r;
        if (!recordingsFor(argv[2], seed, &r)) {
            std::fprintf(stderr, "degradetool: no damage named %s, or its tool failed\n", argv[2]);
            return 2;
        }
        std::string out = argv[4];
        return writeBytes(out + ".cas", r.truth) && writeBytes(out + ".wav", wavBytes(r.audio[0])) ? 0 : 2;
    }
    if (argc != 5) {
        std::fprintf(stderr, "usage: degradetool IN.wav DAMAGE SEED OUT.wav\n");
        return 2;
    }
    Audio in, out;
    if (!readAudio(argv[1], &in)) {
        std::fprintf(stderr, "degradetool: cannot read %s\n", argv[1]);
        return 2;
    }
    if (!degrade(argv[2], number(argv[3]), in, &out, false)) {
        std::fprintf(stderr, "degradetool: no damage named %s\n", argv[2]);
        return 2;
    }
    return writeBytes(argv[4], wavBytes(out)) ? 0 : 2;
}
