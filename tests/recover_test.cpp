// The recovery decoder on degraded copies of a recording that p6wav's
// library writes: every damage must come back byte for byte, and no wrong
// byte may ever go unflagged.
#include "degrade.h"
#include "rescue/recover.h"
#include "scenario.h"
#include "signal/csave.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// A few KiB in two files, as the damages are measured on.
const Bytes &twoFiles()
{
    static const Bytes tape = testTape(2000, 60);
    return tape;
}

const Audio &clean()
{
    static const Audio audio = recordingOf(twoFiles());
    return audio;
}

class Damage : public testing::TestWithParam<std::string> {};

TEST_P(Damage, ComesBackByteForByte)
{
    Audio damaged;
    ASSERT_TRUE(degrade(GetParam(), 1, clean(), &damaged));
    std::vector<HeardBlock> blocks = decode(damaged);
    Score s = score(twoFiles(), blocks);
    EXPECT_EQ(s.wrongUnflagged, 0);
    EXPECT_TRUE(s.exact);
    EXPECT_EQ(recoveredTape(blocks), twoFiles());
}

std::string caseName(const testing::TestParamInfo<std::string> &info)
{
    std::string name;
    for (char c : info.param)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Recovery, Damage, testing::ValuesIn(degradations(true)), caseName);

// Other seeds put the noise and the dropouts elsewhere: bytes may be lost
// there, but none wrongly trusted, and where every bit stays readable few
// good ones doubted.
TEST(Recovery, NoWrongByteGoesUnflaggedOnOtherSeeds)
{
    long flagged = 0, correct = 0;
    for (unsigned seed = 2; seed <= 4; seed++)
        for (const DamageKind &kind : damages()) {
            SCOPED_TRACE(kind.name + " seed " + std::to_string(seed));
            std::vector<Audio> captures(static_cast<std::size_t>(kind.captures));
            for (int c = 0; c < kind.captures; c++)
                ASSERT_TRUE(degrade(kind.name, seed + 7919u * static_cast<unsigned>(c), clean(), &captures[static_cast<std::size_t>(c)]));
            Score s = score(twoFiles(), decode(captures));
            if (!kind.traceless) {
                EXPECT_EQ(s.wrongUnflagged, 0);
            }
            if (kind.readable) {
                flagged += s.flaggedCorrect;
                correct += s.correct;
            }
        }
    EXPECT_LE(flagged * 1000, correct) << flagged << " of " << correct << " correct bytes flagged";
}

// How many seeds the next test runs: P6REC_SEEDS, or four for each damage,
// which fits a few seconds.
unsigned seedsToRun(unsigned otherwise)
{
    const char *given = std::getenv("P6REC_SEEDS");
    char *end = nullptr;
    unsigned long count = given != nullptr ? std::strtoul(given, &end, 10) : 0;
    return given != nullptr && *end == '\0' && count > 0 ? static_cast<unsigned>(count) : otherwise;
}

// Each seed draws a tape of its own, how it was played and captured, and
// every moment of the damage; the damages take turns. No wrong byte is ever
// trusted, and where the damage leaves every bit readable the tape comes
// back exact. A working deck's recording is a good one: fewer than one in
// ten of the bytes it leaves suspect are right. The reliability table over
// all the seeds is printed.
TEST(Recovery, NoSeedEverTrustsAWrongByte)
{
    const std::vector<DamageKind> kinds = damages();
    const unsigned seeds = seedsToRun(4 * static_cast<unsigned>(kinds.size()));
    long trustedWrong = 0, deckSuspect = 0, deckRight = 0;
    Reliability all;
    for (unsigned seed = 1; seed <= seeds; seed++) {
        const DamageKind &kind = kinds[seed % kinds.size()];
        SCOPED_TRACE(kind.name + " seed " + std::to_string(seed));
        Score s = scenario(kind.name, seed);
        addScore(&all, s);
        if (!kind.traceless) {
            EXPECT_EQ(s.wrongUnflagged, 0);
            trustedWrong += s.wrongUnflagged;
        }
        if (kind.readable) {
            EXPECT_TRUE(s.exact);
        }
        if (kind.workingDeck) {
            deckSuspect += s.bytes[0];
            deckRight += s.bytes[0] - s.wrong[0];
        }
    }
    EXPECT_EQ(trustedWrong, 0) << "over " << seeds << " seeds";
    EXPECT_LE(10 * deckRight, deckSuspect) << deckRight << " of " << deckSuspect
                                           << " suspect bytes of a working deck are right";
    std::printf("%u seeds, every damage in turn:\n%s", seeds, reliabilityTable(all).c_str());
    std::printf("working deck at 20 dB: %ld of %ld suspect bytes right\n", deckRight, deckSuspect);
}

// p6wav's own output, at every rate, width, wave form and phase it writes,
// comes back exact with every byte trusted.
TEST(Recovery, P6wavsOwnOutputIsExactAndTrusted)
{
    for (unsigned seed = 1; seed <= 2; seed++) {
        const Bytes tape = randomTape(seed);
        for (long rate : {11025L, 22050L, 44100L, 48000L})
            for (int bits : {8, 16})
                for (bool sine : {false, true})
                    for (bool invert : {false, true}) {
                        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(rate) + " Hz, " +
                                     std::to_string(bits) + " bits" + (sine ? ", sine" : "") +
                                     (invert ? ", inverted" : ""));
                        Audio audio = recordingOf(tape, [&](WavSettings *w) {
                            w->rate = rate;
                            w->bits = bits;
                            w->sine = sine;
                            w->invert = invert;
                        });
                        Score s = score(tape, decode(audio));
                        EXPECT_TRUE(s.exact);
                        EXPECT_TRUE(s.trusted) << s.flaggedCorrect << " correct bytes flagged";
                    }
    }
}

// And at every stop-bit count, level and leader it takes, at its lowest and
// highest rate.
TEST(Recovery, P6wavsOptionsComeBackExactAndTrusted)
{
    struct Case {
        int stopBits, level;
        double leader;
    };
    const Case cases[] = {{2, 90, 3.5}, {10, 90, 3.5}, {3, 1, 3.5}, {3, 100, 3.5}, {3, 90, 0.5}, {2, 1, 0.5}};
    const Bytes tape = randomTape(3);
    for (const Case &c : cases)
        for (long rate : {11025L, 48000L})
            for (bool sine : {false, true}) {
                SCOPED_TRACE(std::to_string(c.stopBits) + " stop bits, level " + std::to_string(c.level) +
                             ", leader " + std::to_string(c.leader) + ", " + std::to_string(rate) + " Hz" +
                             (sine ? ", sine" : ""));
                Audio audio = recordingOf(tape, [&](WavSettings *w) {
                    w->rate = rate;
                    w->sine = sine;
                    w->stopBits = c.stopBits;
                    w->level = c.level;
                    w->leader = c.leader;
                });
                Score s = score(tape, decode(audio));
                EXPECT_TRUE(s.exact);
                EXPECT_TRUE(s.trusted) << s.flaggedCorrect << " correct bytes flagged";
            }
}

// A change of tempo that keeps the pitch, of a few per cent as a player's
// speed control makes it or of a quarter, cuts and doubles sound
// throughout: nothing wrong is trusted, and the recording is named edited.
TEST(Recovery, TempoChangeIsNamedAndTrustsNothingWrong)
{
    if (!toolAtHand({"tempo", false, "sox"}))
        GTEST_SKIP() << "sox is not installed";
    // The draws that give 0.97, 1.03, 0.75 and 1.25.
    for (double draw : {0.0, 0.6999, 0.8, 0.9}) {
        SCOPED_TRACE("draw " + std::to_string(draw));
        Audio changed = clean();
        ASSERT_TRUE(throughTool("tempo", draw, &changed.channels[0], &changed.rate));
        changed.bits = 16;
        std::vector<Problem> findings;
        Score s = score(twoFiles(), decode(changed, &findings));
        EXPECT_EQ(s.wrongUnflagged, 0);
        EXPECT_TRUE(hasProblem(findings, problemRecordingEdited));
    }
}

// A recording that starts inside a file's data: the files after it come
// back exact, and a note says how much came before the first header, and
// where.
TEST(Recovery, StartInsideAFileSaysWhatCameBefore)
{
    const std::vector<HeardBlock> whole = decode(clean());
    ASSERT_GE(whole.size(), 4u);
    const HeardBlock &data = whole[1];
    std::vector<TapeFile> files = splitTape(twoFiles().data(), twoFiles().size());
    const Bytes rest(twoFiles().begin() + static_cast<long>(files[1].header), twoFiles().end());
    for (double part : {0.2, 0.5, 0.9}) {
        SCOPED_TRACE("cut at " + std::to_string(part) + " of the first file's data");
        double cut = data.start + part * (data.end - data.start);
        Audio late = clean();
        std::vector<float> &x = late.channels[0];
        x.erase(x.begin(), x.begin() + static_cast<long>(cut * static_cast<double>(late.rate)));
        std::vector<Problem> findings;
        Score s = score(rest, decode(late, &findings));
        EXPECT_TRUE(s.exact);
        auto note = std::find_if(findings.begin(), findings.end(),
                                 [](const Problem &p) { return p.kind == noteStartsInsideFile; });
        ASSERT_NE(note, findings.end());
        double left = (1 - part) * static_cast<double>(data.bytes.size());
        EXPECT_NEAR(numberOf(*note, pv::bytes), left, 0.05 * left + 3);
        EXPECT_NEAR(numberOf(*note, pv::from), 0, 0.05);
        EXPECT_NEAR(numberOf(*note, pv::to), data.end - cut, 0.2);
    }
}

// Two copies of one track, and one recording given twice, are one witness:
// they give the trust of one recording.
TEST(Recovery, CopiesAreOneWitness)
{
    for (unsigned seed = 1; seed <= 3; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Recordings r;
        ASSERT_TRUE(recordingsFor("copied channels", seed, &r));
        Audio one = r.audio[0];
        one.channels.resize(1);
        auto trusts = [](const std::vector<HeardBlock> &blocks) {
            std::vector<float> t;
            for (const HeardBlock &b : blocks)
                for (const HeardByte &byte : b.bytes)
                    t.push_back(byte.trust);
            return t;
        };
        std::vector<float> alone = trusts(decode(one));
        EXPECT_EQ(trusts(decode(r.audio[0])), alone) << "the two channels";
        EXPECT_EQ(trusts(decode(std::vector<Audio>{one, one})), alone) << "the same recording twice";
        // Copies that are damaged are still told: some bytes stay in doubt.
        EXPECT_NE(score(r.truth, decode(one)).flaggedCorrect + score(r.truth, decode(one)).wrong[0], 0);
    }
}

// A real machine's CSAVE spaces its bytes 12, 13 and now and then 14 cells
// apart, each a little off the grid, and runs its tape a little fast: none
// of that is damage. The spacings measured on a real machine's tape, and
// others drawn as they come, read back exact with no byte in doubt and no
// word of an edit.
TEST(Recovery, ARealMachinesTimingIsNoDamage)
{
    std::vector<std::vector<int>> spacings = {realSpacings(P6TAPE_CSAVE_TIMING)};
    if (spacings[0].empty())
        std::printf("note: %s is missing; drawn spacings only\n", P6TAPE_CSAVE_TIMING);
    for (unsigned seed : {1u, 2u, 3u})
        spacings.push_back(machineSpacings(twoFiles().size(), seed));
    for (std::size_t i = 0; i < spacings.size(); i++) {
        if (spacings[i].empty())
            continue;
        for (bool sine : {false, true}) {
            SCOPED_TRACE((i == 0 ? std::string("measured spacings") : "drawn spacings " + std::to_string(i)) +
                         (sine ? ", sine" : ", square"));
            Playing playing{44100, 16, sine, 2.0, 3, machineTiming(static_cast<unsigned>(i + 1))};
            playing.timing.speed = 1.004;
            playing.timing.jitter = 0.015;
            playing.timing.spacings = spacings[i];
            std::vector<Problem> findings;
            Score s = score(twoFiles(), decode(recordingOf(twoFiles(), playing), &findings));
            EXPECT_TRUE(s.exact);
            EXPECT_TRUE(s.trusted);
            for (ProblemKind kind : {problemRecordingEdited, noteRecordingJoined, noteTrustCalibrated})
                EXPECT_FALSE(hasProblem(findings, kind)) << problemName(kind);
        }
    }
}

// Samples cut out of the recording at the given seconds, a fraction of a
// cell each, so that the cells after them step off the grid.
Audio withCuts(const Audio &in, const std::vector<double> &at)
{
    Audio out = in;
    std::vector<float> &x = out.channels[0];
    const auto cut = static_cast<long>(0.37 / 1200 * static_cast<double>(out.rate));
    for (std::size_t i = at.size(); i-- > 0;) {
        auto from = static_cast<long>(at[i] * static_cast<double>(out.rate));
        x.erase(x.begin() + from, x.begin() + from + cut);
    }
    return out;
}

// A cut puts in doubt the bytes it touched and those beside it, not the
// file: within a few tens of milliseconds in code, within the line it hit in
// a BASIC program, whose links then give the lost bytes their places back.
// (Each row once put far more in doubt: a link with a byte lost doubted all
// the lines after it; one stray known cell at the cut, a second of bytes
// around it.)
TEST(Recovery, ACutsDoubtStaysNearIt)
{
    struct Row {
        double at, ms;
        bool basic;
    };
    const std::vector<Row> rows = {
        {18.385277, 26.972096, false},
        {20.208909, 21.825407, false},
        {30.913050, 11.946220, true},
        {35.357133, 7.281016, true},
        {43.278338, 21.373054, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.ms) + " ms cut at " + std::to_string(row.at) + " s");
        Audio cut = clean();
        std::vector<float> &x = cut.channels[0];
        auto from = static_cast<long>(row.at * static_cast<double>(cut.rate));
        x.erase(x.begin() + from, x.begin() + from + static_cast<long>(row.ms * 1e-3 * static_cast<double>(cut.rate)));
        std::vector<HeardBlock> blocks = decode(cut);
        EXPECT_EQ(score(twoFiles(), blocks).wrongUnflagged, 0);
        double farthest = 0;
        int flagged = 0;
        for (const HeardBlock &b : blocks)
            for (const HeardByte &byte : b.bytes)
                if (byte.trust < recoveryTrusted) {
                    farthest = std::max(farthest, std::fabs(byte.seconds - row.at));
                    flagged++;
                }
        EXPECT_GT(flagged, 0);
        EXPECT_LT(farthest, row.basic ? 0.4 : 0.2);
        if (row.basic) {
            EXPECT_EQ(recoveredTape(blocks).size(), twoFiles().size());
        }
    }
}

// What the rescue says of how a recording was made names the cause only
// where the sound shows it: each row's damage must bring its words, and
// must not bring the others'.
TEST(Recovery, HowARecordingWasMadeIsSaidOnlyWhereItShows)
{
    struct Row {
        const char *damage;
        std::function<bool(unsigned, std::vector<Audio> *)> make;
        std::vector<ProblemKind> said, unsaid;
    };
    auto damaged = [](const char *name) {
        return [name](unsigned seed, std::vector<Audio> *out) {
            Recordings r;
            if (!recordingsFor(name, seed, &r))
                return false;
            *out = r.audio;
            return true;
        };
    };
    auto cutAt = [](std::vector<double> at) {
        return [at](unsigned, std::vector<Audio> *out) {
            *out = {withCuts(clean(), at)};
            return true;
        };
    };
    const std::vector<ProblemKind> edits = {problemRecordingEdited, noteRecordingJoined};
    const std::vector<Row> rows = {
        {"one cut", cutAt({7.0}), {noteRecordingJoined}, {problemRecordingEdited}},
        {"a cut every two seconds", cutAt({5, 7, 9, 11, 13, 15, 17, 19}), {problemRecordingEdited}, {}},
        {"copied channels", damaged("copied channels"), {noteChannelsCopied}, edits},
        {"near-copy channels", damaged("near-copy channels"), {noteChannelsCopied}, edits},
        // A channel's noise makes what looks like an edit in it alone.
        {"noisy stereo", damaged("noisy stereo"), {}, {problemRecordingEdited, noteChannelsCopied}},
        // Dropouts put bytes off the grid and blur them as splices do.
        {"crinkled tape", damaged("crinkled tape"), {}, {problemRecordingEdited}},
        {"wow and flutter", damaged("wow and flutter"), {}, {problemRecordingEdited, noteRecordingJoined, noteTrustCalibrated}},
        {"AM radio", damaged("AM radio"), {}, {problemRecordingEdited, noteRecordingJoined}},
        {"opus", damaged("opus"), {noteTrustCalibrated}, {problemRecordingEdited}},
    };
    for (const Row &row : rows) {
        if (std::string(row.damage) == "opus" && !toolAtHand({"opus", false, "opusenc"})) {
            std::printf("note: opusenc is not installed; the opus row is left out\n");
            continue;
        }
        for (unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(row.damage) + ", seed " + std::to_string(seed));
            std::vector<Audio> recordings;
            ASSERT_TRUE(row.make(seed, &recordings));
            std::vector<Problem> findings;
            decode(recordings, &findings);
            for (ProblemKind kind : row.said)
                EXPECT_TRUE(hasProblem(findings, kind)) << problemName(kind);
            for (ProblemKind kind : row.unsaid)
                EXPECT_FALSE(hasProblem(findings, kind)) << problemName(kind);
        }
    }
}

// The decoder's parts, each on a short tape that tests one of them.
const Bytes &shortTape()
{
    static const Bytes tape = testTape(120, 3);
    return tape;
}

void scaled(Audio *a, double by)
{
    for (auto &c : a->channels)
        for (float &v : c)
            v = static_cast<float>(v * by);
}

// Samples from seconds on, for a stretch, set to what f makes of them.
void alter(Audio *a, double from, double seconds, const std::function<float(float)> &f)
{
    auto first = static_cast<std::size_t>(from * static_cast<double>(a->rate));
    auto count = static_cast<std::size_t>(seconds * static_cast<double>(a->rate));
    for (auto &c : a->channels)
        for (std::size_t i = first; i < first + count && i < c.size(); i++)
            c[i] = f(c[i]);
}

// Where byte offset of the tape lies in the clean short recording.
double timeOf(std::size_t offset)
{
    static const std::vector<HeardBlock> blocks = decode(recordingOf(shortTape()));
    std::size_t at = 0;
    for (const HeardBlock &b : blocks) {
        if (offset < at + b.bytes.size())
            return b.bytes[offset - at].seconds;
        at += b.bytes.size();
    }
    return 0;
}

struct Part {
    const char *name;
    bool damaged; // so that some bytes may be doubted
    std::function<void(WavSettings *)> settings;
    std::function<void(Audio *)> change;
    int polarity;  // expected of every block; 0 unchecked
    double speed;  // expected, to 0.3 %; 0 unchecked
};

TEST(Recovery, EachPartOfTheDecoder)
{
    const std::vector<Part> parts = {
        // Level: the signal is taken at its own strength.
        {"at -50 dBFS", false, nullptr, [](Audio *a) { scaled(a, std::pow(10, -50.0 / 20)); }, 1, 1},
        {"a 20 dB dropout over three bytes", true, nullptr,
         [](Audio *a) { alter(a, timeOf(40), 0.03, [](float v) { return v * 0.1f; }); }, 0, 0},
        // Polarity: either phase reads, and is told apart.
        {"as CSAVE writes it", false, nullptr, nullptr, 1, 1},
        {"inverted", false, [](WavSettings *w) { w->invert = true; }, nullptr, -1, 1},
        {"sine, inverted", false, [](WavSettings *w) { w->invert = w->sine = true; }, nullptr, -1, 1},
        // Clock: the cells follow the tape's speed.
        // (Samples said to come at a lower rate play slower.)
        {"15 % slow", false, nullptr, [](Audio *a) { a->rate = a->rate * 85 / 100; }, 1, 0.85},
        {"15 % fast", false, nullptr, [](Audio *a) { a->rate = a->rate * 115 / 100; }, 1, 1.15},
        // (The square wave's harmonics fold down at this rate: a few bytes
        // may be doubted.)
        {"at 11025 Hz, 8 bits", true,
         [](WavSettings *w) {
             w->rate = 11025;
             w->bits = 8;
         },
         nullptr, 1, 1},
        // Framing: a byte is placed as a whole, however its stops run.
        {"two stop bits", false, [](WavSettings *w) { w->stopBits = 2; }, nullptr, 1, 1},
        {"six stop bits", false, [](WavSettings *w) { w->stopBits = 6; }, nullptr, 1, 1},
        {"a half-cycle missing in a byte", true, nullptr,
         [](Audio *a) { alter(a, timeOf(60) + 10.25 / 1200, 1.0 / 4800, [](float) { return 0.0f; }); }, 1, 1},
        {"a stray click between two bits", true, nullptr,
         [](Audio *a) { alter(a, timeOf(61) + 4.0 / 1200, 0.0002, [](float v) { return v > 0 ? 1.0f : -1.0f; }); },
         1, 1},
    };
    for (const Part &part : parts) {
        SCOPED_TRACE(part.name);
        Audio audio = recordingOf(shortTape(), part.settings);
        if (part.change)
            part.change(&audio);
        std::vector<HeardBlock> blocks = decode(audio);
        Score s = score(shortTape(), blocks);
        EXPECT_TRUE(s.exact);
        EXPECT_EQ(s.wrongUnflagged, 0);
        EXPECT_TRUE(s.trusted || part.damaged);
        EXPECT_EQ(recoveredTape(blocks), shortTape());
        ASSERT_EQ(blocks.size(), 4u); // a header and data for each file
        for (const HeardBlock &b : blocks) {
            if (part.polarity != 0) {
                EXPECT_EQ(b.polarity, part.polarity);
            }
            if (part.speed != 0) {
                EXPECT_NEAR(b.speed, part.speed, 0.003 * part.speed);
            }
        }
    }
}

// The decoder reads a stream: how the samples are cut into feeds makes no
// difference to what it hears.
TEST(Recovery, StreamingInAnyPiecesHearsTheSame)
{
    const Audio &audio = clean();
    std::vector<unsigned char> whole = recoveredTape(decodeChannel(audio.channels[0], audio.rate, 0, 1u << 30));
    for (std::size_t chunk : {1u, 7u, 1000u}) {
        std::vector<HeardBlock> blocks = decodeChannel(audio.channels[0], audio.rate, 0, chunk);
        EXPECT_EQ(recoveredTape(blocks), whole) << chunk;
    }
    EXPECT_EQ(whole, twoFiles());
}

// Two recordings with their damage in different places make one good tape,
// though one starts later than the other and each alone loses bytes.
TEST(Recovery, TwoDamagedRecordingsMakeOneGoodTape)
{
    Audio a = clean(), b = clean();
    // Each loses a stretch of the first file's data to silence, and a
    // quarter of a second of the BASIC file.
    alter(&a, 6.0, 0.08, [](float) { return 0.0f; });
    alter(&a, 30.0, 0.25, [](float) { return 0.0f; });
    alter(&b, 9.0, 0.08, [](float) { return 0.0f; });
    alter(&b, 40.0, 0.25, [](float) { return 0.0f; });
    b.channels[0].insert(b.channels[0].begin(), static_cast<std::size_t>(1.5 * static_cast<double>(b.rate)), 0.0f);
    std::vector<HeardBlock> first = decodeChannel(a.channels[0], a.rate, 0);
    std::vector<HeardBlock> second = decodeChannel(b.channels[0], b.rate, 0);
    EXPECT_FALSE(score(twoFiles(), first).exact && score(twoFiles(), first).trusted);
    EXPECT_FALSE(score(twoFiles(), second).exact && score(twoFiles(), second).trusted);
    EXPECT_EQ(score(twoFiles(), first).wrongUnflagged, 0);
    EXPECT_EQ(score(twoFiles(), second).wrongUnflagged, 0);
    for (const auto &order : {std::vector<std::vector<HeardBlock>>{first, second},
                              std::vector<std::vector<HeardBlock>>{second, first}}) {
        std::vector<HeardBlock> merged = mergeRecordings(order);
        EXPECT_TRUE(score(twoFiles(), merged).exact);
        EXPECT_TRUE(score(twoFiles(), merged).trusted);
        EXPECT_EQ(recoveredTape(merged), twoFiles());
    }
}

// Where two readings of a byte disagree, the surer one is taken and stays
// trusted only by as much as it is surer.
TEST(Recovery, DisagreeingReadingsAreOnlyAsSureAsTheirDifference)
{
    auto block = [](unsigned char value, float trust) {
        HeardBlock b{};
        b.start = 1;
        b.end = 2;
        b.speed = 1;
        HeardByte byte{value, trust, 1.0f, {}, trust, false};
        for (int i = 0; i < 8; i++)
            byte.bits[i] = (value >> i & 1) ? trust : -trust;
        b.bytes.assign(40, byte);
        return b;
    };
    // A clear 0x80 against a doubtful 0x00: the 0x80, trusted.
    std::vector<HeardBlock> clear = mergeRecordings({{block(0x80, 30)}, {block(0x00, 5)}});
    ASSERT_EQ(clear.size(), 1u);
    EXPECT_EQ(clear[0].bytes[0].value, 0x80);
    EXPECT_GE(clear[0].bytes[0].trust, recoveryTrusted);
    // Two clear readings that differ: neither is to be trusted.
    std::vector<HeardBlock> split = mergeRecordings({{block(0x80, 30)}, {block(0x00, 25)}});
    ASSERT_EQ(split.size(), 1u);
    EXPECT_LT(split[0].bytes[0].trust, recoveryTrusted);
    // Two doubtful readings that agree bit by bit add up.
    std::vector<HeardBlock> agree = mergeRecordings({{block(0x5A, 8)}, {block(0x5A, 8)}});
    EXPECT_EQ(agree[0].bytes[0].value, 0x5A);
    EXPECT_GE(agree[0].bytes[0].trust, recoveryTrusted);
}

// A byte that only one reading holds is kept, in doubt, where its sound was
// clear, even though that reading trusts nothing (a recording edited
// throughout): the other reading may have lost it without a trace. One
// that its own sound doubts, where the other heard its neighbours side by
// side, was made up.
TEST(Recovery, AByteOnlyOneReadingHoldsIsKeptWhereItWasHeardClearly)
{
    auto reading = [](const std::vector<unsigned char> &values, float trust, float sound) {
        HeardBlock b{};
        b.start = 1;
        b.end = 2;
        b.speed = 1;
        for (unsigned char value : values) {
            HeardByte byte{value, trust, 1.0f, {}, sound, false};
            for (int i = 0; i < 8; i++)
                byte.bits[i] = (value >> i & 1) ? sound : -sound;
            b.bytes.push_back(byte);
        }
        return std::vector<HeardBlock>{b};
    };
    std::vector<unsigned char> whole(60), gap;
    for (std::size_t i = 0; i < whole.size(); i++)
        whole[i] = static_cast<unsigned char>(i * 37 + 5);
    gap = whole;
    gap.erase(gap.begin() + 30);
    for (float sound : {100.0f, 4.0f}) {
        SCOPED_TRACE(sound);
        for (const auto &order : {std::vector<std::vector<HeardBlock>>{reading(whole, 6, sound), reading(gap, 100, 100)},
                                  std::vector<std::vector<HeardBlock>>{reading(gap, 100, 100), reading(whole, 6, sound)}}) {
            std::vector<HeardBlock> merged = mergeRecordings(order);
            ASSERT_EQ(merged.size(), 1u);
            std::vector<unsigned char> values;
            for (const HeardByte &byte : merged[0].bytes)
                values.push_back(byte.value);
            EXPECT_EQ(values, sound > recoveryTrusted ? whole : gap);
            if (sound > recoveryTrusted) {
                EXPECT_LT(merged[0].bytes[30].trust, recoveryTrusted);
            }
        }
    }
}

} // namespace
