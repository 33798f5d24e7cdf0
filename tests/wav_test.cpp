// p6wav's audio, decoded back the way the machine hears it: every image at
// every setting must come back byte for byte, also from degraded copies.
#include "support.h"
#include "model/tape.h"
#include "signal/csave.h"
#include "signal/subcpu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The sink given to writeWav: context must point to the Bytes that gathers the output. Each call
// appends, so the finished WAV is the blocks in the order they were handed over.
bool collect(void *context, const unsigned char *bytes, std::size_t count)
{
    auto *out = static_cast<Bytes *>(context);
    out->insert(out->end(), bytes, bytes + count);
    return true;
}

// The tape is first cut into stretches under the same settings that writeWav then gets. A failed
// write is reported with EXPECT, since ASSERT would not compile in a function that returns a
// value; the caller still gets whatever was collected.
Bytes makeWav(const Bytes &tape, const WavSettings &settings)
{
    Bytes wav;
    std::vector<TapeStretch> pieces = wavStretches(tape.data(), tape.size(), settings);
    EXPECT_TRUE(writeWav(tape.data(), pieces, settings, collect, nullptr, &wav));
    return wav;
}

// decodeWav reads from a stream, so the bytes take a trip through a temporary file, which vanishes
// when closed. The rewind is needed both to start at the first byte and because C wants a
// reposition between writing and reading one stream. The reason text is dropped here; a test that
// needs it calls decodeWav itself.
int decode(const Bytes &wav, WavFormat *format, DecodedTape *decoded)
{
    std::FILE *f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    std::fwrite(wav.data(), 1, wav.size(), f);
    std::rewind(f);
    std::string why;
    int result = decodeWav(f, format, decoded, &why);
    std::fclose(f);
    return result;
}

// The caller must make sure that four bytes exist at this offset. The top byte is cast before its
// shift because a plain int would overflow from 0x80 up.
uint32_t le32(const Bytes &b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

unsigned le16(const Bytes &b, std::size_t at) { return b[at] | b[at + 1] << 8; }

const Bytes jump = {0, 0, 0, 0xC3, 0x1B, 0x84, 0, 0, 0};

// 512 bytes run through all 256 values twice, so the step from 0xFF back to 0x00 also occurs
// inside the data.
Bytes everyByte()
{
    Bytes code;
    for (int i = 0; i < 512; i++)
        code.push_back(static_cast<uint8_t>(i & 0xFF));
    return code;
}

// The nonzero bytes on both sides keep the run at exactly the length asked for.
Bytes zeroRun(std::size_t run)
{
    Bytes code = {1, 2, 3};
    append(code, Bytes(run, 0));
    append(code, {4, 5, 6});
    return code;
}

// The length is given because a string built from the bare literal would stop at the first NUL and
// hold 4 characters, not 6.
const std::string name("TEST\0\0", 6);

struct Image {
    const char *what;
    Bytes tape;
};

// The order matters: other tests pick entries 0, 1 and 4 by index, so add new images at the end.
std::vector<Image> images()
{
    Bytes sum = casImage(std::string("SUM\0\0\0", 6), "84", jump,
                         {0x21, 0x00, 0x00, 0x16, 0x00, 0x06, 0x64, 0x58, 0x19, 0x10, 0xFC, 0x22,
                          0x2A, 0x84, 0xC9, 0x00, 0x00});
    Bytes two = sum;
    append(two, casImage(name, "80", jump, pattern(100, 3)));
    return {{"the example", sum},
            {"every byte value", casImage(name, "84", jump, everyByte())},
            {"nine zeros", casImage(name, "84", jump, zeroRun(9))},
            {"ten zeros", casImage(name, "84", jump, zeroRun(10))},
            {"two files on one tape", two}};
}

struct Setting {
    long rate;
    int bits;
    bool invert;
    bool sine;
    int stopBits;
};

// Each row is run against each image: 11 rows by 5 images make 55 round trips.
const Setting settingsTable[] = {
    {44100, 16, false, false, 3}, {11025, 16, false, false, 3}, {22050, 8, false, false, 3},
    {48000, 16, false, false, 3}, {44100, 8, false, false, 3},  {44100, 16, true, false, 3},
    {44100, 16, false, true, 3},  {11025, 8, false, true, 3},   {48000, 16, true, true, 3},
    {44100, 16, false, false, 2}, {22050, 16, false, false, 10},
};

// Starts from the defaults so that fields the table lacks still hold usable values; the leader is
// the same 1.0 for every row.
WavSettings settingsFor(const Setting &s)
{
    WavSettings w;
    wavDefaults(&w);
    w.rate = s.rate;
    w.bits = s.bits;
    w.invert = s.invert;
    w.sine = s.sine;
    w.stopBits = s.stopBits;
    w.leader = 1.0;
    return w;
}

TEST(WavTest, EveryImageAtEverySettingDecodesToItsBytes)
{
    for (const Image &image : images()) {
        for (const Setting &s : settingsTable) {
            SCOPED_TRACE(std::string(image.what) + " at " + std::to_string(s.rate) + " Hz, " +
                         std::to_string(s.bits) + " bits" + (s.invert ? ", inverted" : "") +
                         (s.sine ? ", sine" : "") + ", " + std::to_string(s.stopBits) +
                         " stop bits");
            WavSettings w = settingsFor(s);
            Bytes wav = makeWav(image.tape, w);

            // The RIFF fields, and a length that matches what was counted.
            ASSERT_GE(wav.size(), 44u);
            // The fixed offsets read from here on go up to byte 43, which is why the size check
            // before them has to end the test on failure.
            EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
            // RIFF's size field leaves out its own 4 bytes and the 4 of the tag.
            EXPECT_EQ(le32(wav, 4), wav.size() - 8);
            EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
            EXPECT_EQ(le32(wav, 16), 16u);
            EXPECT_EQ(le16(wav, 20), 1u);
            EXPECT_EQ(le16(wav, 22), 1u);
            EXPECT_EQ(le32(wav, 24), static_cast<uint32_t>(s.rate));
            EXPECT_EQ(le32(wav, 28), static_cast<uint32_t>(s.rate * s.bits / 8));
            EXPECT_EQ(le16(wav, 32), static_cast<unsigned>(s.bits / 8));
            EXPECT_EQ(le16(wav, 34), static_cast<unsigned>(s.bits));
            uint32_t data = le32(wav, 40);
            // RIFF pads an odd chunk to an even length without counting the pad: 1001 data bytes
            // would give a file of 44 + 1001 + 1 = 1046.
            EXPECT_EQ(wav.size(), 44 + data + (data & 1));
            std::vector<TapeStretch> pieces = wavStretches(image.tape.data(), image.tape.size(), w);
            EXPECT_EQ(data, wavSampleCount(pieces, w) * (s.bits / 8));

            WavFormat format;
            DecodedTape decoded;
            ASSERT_EQ(decode(wav, &format, &decoded), wavOk);
            EXPECT_EQ(decoded.bytes, image.tape);
            EXPECT_EQ(decoded.inverted, s.invert);
            EXPECT_EQ(decoded.errors, 0);
            // Both tolerances are 1.25%. At 11025 Hz a 2400 Hz cycle lasts about 4.59 samples, and
            // a figure from whole samples, such as 11025 / 5 = 2205, would fail.
            EXPECT_NEAR(decoded.shortHz, 2400, 30);
            EXPECT_NEAR(decoded.longHz, 1200, 15);
        }
    }
}

TEST(WavTest, LeaderAndGapsAreWhereCsaveHasThem)
{
    WavSettings w;
    wavDefaults(&w);
    Bytes tape = images()[4].tape; // two files
    WavFormat format;
    DecodedTape decoded;
    ASSERT_EQ(decode(makeWav(tape, w), &format, &decoded), wavOk);
    std::size_t second = splitTape(tape.data(), tape.size())[1].header;
    ASSERT_EQ(decoded.carriers.size(), 4u);
    // Pairs of the byte a carrier comes before and its length in seconds: a long one ahead of each
    // file, a short one 16 bytes into it.
    const std::pair<std::size_t, double> expected[] = {
        {0, 3.5}, {16, 0.5}, {second, 3.5}, {second + 16, 0.5}};
    for (std::size_t i = 0; i < 4; i++) {
        EXPECT_EQ(decoded.carriers[i].beforeByte, expected[i].first);
        EXPECT_NEAR(decoded.carriers[i].seconds, expected[i].second, 0.01);
    }
}

// Reads the 16-bit samples of a mono WAV written by p6wav.
std::vector<double> samplesOf(const Bytes &wav)
{
    std::vector<double> samples;
    // Samples start behind the 44-byte header. The cast to int16_t restores the sign: 0xFFFF
    // becomes -1, not 65535.
    for (std::size_t at = 44; at + 1 < wav.size(); at += 2)
        samples.push_back(static_cast<int16_t>(le16(wav, at)) / 32768.0);
    return samples;
}

Bytes wavOf(const std::vector<double> &samples, long rate)
{
    Bytes wav;
    // The four dots hold the place of the RIFF size, which is filled in at the end when the length
    // is known.
    std::string head = "RIFF....WAVEfmt ";
    wav.assign(head.begin(), head.end());
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; i++)
            wav.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(static_cast<uint32_t>(rate), 4);
    put(static_cast<uint32_t>(rate * 2), 4);
    put(2, 2);
    put(16, 2);
    wav.insert(wav.end(), {'d', 'a', 't', 'a'});
    put(static_cast<uint32_t>(samples.size() * 2), 4);
    for (double s : samples) {
        double clipped = s > 0.999 ? 0.999 : s < -0.999 ? -0.999 : s;
        // A negative sample keeps its two's complement low bytes: -0.5 rounds to -16384 and is
        // stored as 00 C0.
        put(static_cast<uint32_t>(static_cast<int16_t>(std::lround(clipped * 32767))), 2);
    }
    for (int i = 0; i < 4; i++)
        wav[4 + i] = static_cast<uint8_t>((wav.size() - 8) >> (8 * i));
    return wav;
}

// Plays the samples faster or slower, as a tape deck running off speed does.
std::vector<double> atSpeed(const std::vector<double> &in, double speed)
{
    std::vector<double> out;
    // The output keeps its sample rate while the input is read in steps of speed, so at 1.1 a 2400
    // Hz tone becomes 2640 Hz. Stopping at t + 1 keeps in[i + 1] in range, and an empty input
    // gives an empty result.
    for (double t = 0; t + 1 < static_cast<double>(in.size()); t += speed) {
        std::size_t i = static_cast<std::size_t>(t);
        // Linear interpolation: t = 2.2 takes 0.8 of sample 2 and 0.2 of sample 3.
        double f = t - static_cast<double>(i);
        out.push_back(in[i] * (1 - f) + in[i + 1] * f);
    }
    return out;
}

TEST(WavTest, DegradedCopiesStillDecode)
{
    WavSettings w;
    wavDefaults(&w);
    const Bytes tape = images()[1].tape; // every byte value
    std::vector<double> clean = samplesOf(makeWav(tape, w));

    struct {
        const char *what;
        std::vector<double> samples;
    } copies[] = {
        {"10% fast", atSpeed(clean, 1.1)},
        {"10% slow", atSpeed(clean, 0.9)},
        {"a quarter of the level", {}},
        {"noise", {}},
        {"a DC offset", {}},
    };
    // A fixed seed makes the noise the same on every run; the unsigned arithmetic wraps by
    // definition.
    unsigned state = 12345;
    for (double s : clean) {
        state = state * 1103515245u + 12345u;
        // Sixteen bits of the state are scaled to between -0.1 and 0.1.
        double noise = (static_cast<double>((state >> 8) & 0xFFFF) / 65535.0 - 0.5) * 0.2;
        // The indexes follow the order of the table above, whose last three entries start empty.
        // The scaling keeps peaks near 0.9 at most, so wavOf does not clip them.
        copies[2].samples.push_back(s / 4);
        copies[3].samples.push_back(s * 0.8 + noise);
        copies[4].samples.push_back(s * 0.6 + 0.3);
    }
    for (const auto &copy : copies) {
        SCOPED_TRACE(copy.what);
        WavFormat format;
        DecodedTape decoded;
        ASSERT_EQ(decode(wavOf(copy.samples, w.rate), &format, &decoded), wavOk);
        EXPECT_EQ(decoded.bytes, tape);
        EXPECT_FALSE(decoded.inverted);
    }
}

TEST(WavTest, FilesThatAreNotPcmOrNotWavAreNamed)
{
    WavSettings w;
    wavDefaults(&w);
    Bytes good = makeWav(images()[0].tape, w);
    struct {
        const char *what;
        Bytes wav;
        int result;
        std::string why;
    } cases[] = {
        {"not RIFF", Bytes(100, 'x'), wavUnsupported, "not a RIFF/WAVE file"},
        {"ADPCM", good, wavUnsupported,
         "the WAV file holds IMA ADPCM audio, not PCM; convert it first, for example with sox "
         "IN.wav -e signed -b 16 OUT.wav"},
        {"no data chunk", Bytes(good.begin(), good.begin() + 36), wavUnsupported,
         "the WAV file has no data chunk"},
        {"a data size far past the end", good, wavOk, ""},
        {"a chunk size past the end", good, wavUnsupported, "the WAV file has no data chunk"},
        {"a chunk behind the data", good, wavOk, ""},
        {"a rate of 500", good, wavUnsupported,
         "the WAV file's rate is 500 Hz; a tape's tones need 1 kHz or more, and 1 MHz at the most: "
         "convert it, for example with sox IN.wav -r 44100 OUT.wav"},
    };
    // Byte 20 is the format tag, and 0x11 stands for IMA ADPCM; the samples themselves stay PCM.
    cases[1].wav[20] = 0x11;
    // The data size becomes 0xFFFFFFFF, yet decoding must succeed with what the file really holds.
    cases[3].wav[40] = cases[3].wav[41] = cases[3].wav[42] = cases[3].wav[43] = 0xFF;
    std::memcpy(&cases[4].wav[36], "LIST", 4);
    // This is the top byte of the renamed chunk's size, now at least 0x7F000000, so skipping the
    // chunk leads far beyond the end.
    cases[4].wav[43] = 0x7F;
    // A chunk after the data is not audio, even when it holds what sounds
    // like a tape.
    Bytes other(good.begin() + 44, good.end());
    uint32_t otherSize = static_cast<uint32_t>(other.size());
    // The size's top byte is written as 0, which holds only for chunks below 16 MB.
    cases[5].wav.insert(cases[5].wav.end(),
                        {'L', 'I', 'S', 'T', static_cast<uint8_t>(otherSize),
                         static_cast<uint8_t>(otherSize >> 8), static_cast<uint8_t>(otherSize >> 16), 0});
    append(cases[5].wav, other);
    // The rate is little-endian at byte 24: F4 01 reads as 0x01F4, or 500.
    cases[6].wav[24] = 0xF4;
    cases[6].wav[25] = 0x01;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::FILE *f = std::tmpfile();
        std::fwrite(c.wav.data(), 1, c.wav.size(), f);
        std::rewind(f);
        WavFormat format;
        DecodedTape decoded;
        std::string why;
        EXPECT_EQ(decodeWav(f, &format, &decoded, &why), c.result);
        // Compared for the good cases too, so a successful decode must leave the text empty.
        EXPECT_EQ(why, c.why);
        if (c.result == wavOk) {
            EXPECT_EQ(decoded.bytes, images()[0].tape);
        }
        std::fclose(f);
    }
}

} // namespace
