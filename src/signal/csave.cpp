/*
 * Turns tape bytes into a mono PCM WAV stream. The length is worked out first, in whole ticks,
 * because the header with its sizes goes out before the first sample; writeWav then walks the same
 * stretches, so both must count alike. Silence and tone pass through one Writer, whose tick and
 * samples advance together: after each piece, samples equals sampleAt(tick), so rounding does not
 * pile up. Bytes collect in a buffer and go to the sink when the next piece would not fit, and at
 * the end.
 */
#include "signal/csave.h"

#include "formats/bytes.h"

#include <cmath>
#include <cstring>

// Time on the tape is counted in ticks of 1/4800 s: a 2400 Hz cycle is two
// of them and a 1200 Hz cycle four, so every edge falls on a whole tick and
// sample positions follow from exact integer arithmetic, without drift.
static const long ticksPerSecond = 4800;
static const int shortCycle = 2; // 2400 Hz
static const int longCycle = 4;  // 1200 Hz

void wavDefaults(WavSettings *settings)
{
    settings->rate = 44100;
    settings->bits = 16;
    settings->invert = false;
    settings->sine = false;
    settings->level = 90;
    settings->stopBits = 3;
    settings->leader = 3.5;
}

std::vector<TapeStretch> wavStretches(const unsigned char *tape, std::size_t size,
                                      const WavSettings &settings)
{
    return casStretches(tape, size, std::lround(settings.leader * 1000));
}

static uint64_t silenceTicks(long ms)
{
    // Cuts down to a whole tick: 1 ms is 4.8 ticks and gives 4.
    return static_cast<uint64_t>(ms) * ticksPerSecond / 1000;
}

// Carrier comes in whole 2400 Hz cycles.
static uint64_t carrierTicks(long ms)
{
    // Rounds down to cycles before going back to ticks, so the result is even, as carrier needs: 3
    // ms gives 7 cycles, 14 ticks.
    return static_cast<uint64_t>(ms) * (ticksPerSecond / shortCycle) / 1000 * shortCycle;
}

// Both bit values last four ticks, so a byte's length does not depend on its value: with 3 stop
// bits it is 12 * 4 = 48 ticks, or 10 ms.
static uint64_t byteTicks(const WavSettings &settings)
{
    return static_cast<uint64_t>(1 + 8 + settings.stopBits) * longCycle;
}

// Must add up just what writeWav plays, each part rounded on its own and the closing half second
// included; a difference would make the header's sizes wrong.
static uint64_t totalTicks(const std::vector<TapeStretch> &stretches, const WavSettings &settings)
{
    uint64_t ticks = 0;
    for (const TapeStretch &p : stretches)
        ticks += silenceTicks(p.silenceMs) + carrierTicks(p.carrierMs) +
                 p.size * byteTicks(settings) + carrierTicks(p.afterMs);
    return ticks + silenceTicks(500);
}

// The first sample at or after tick.
static uint64_t sampleAt(uint64_t tick, long rate)
{
    // Rounds up: at 44100, tick 1 lies at sample 9.1875, so the answer is 10.
    return (tick * static_cast<uint64_t>(rate) + ticksPerSecond - 1) / ticksPerSecond;
}

uint64_t wavSampleCount(const std::vector<TapeStretch> &stretches, const WavSettings &settings)
{
    return sampleAt(totalTicks(stretches, settings), settings.rate);
}

uint64_t wavFileSize(uint64_t samples, const WavSettings &settings)
{
    uint64_t data = samples * static_cast<uint64_t>(settings.bits / 8);
    // RIFF pads a chunk to an even length, which matters for 8-bit sound with an odd number of
    // samples.
    return 44 + data + (data & 1);
}

namespace {

// Writes samples through a buffer, with a cycle's samples taken from a
// table made once for each cycle length and each place a cycle can start
// between two samples.
struct Writer {
    const WavSettings *settings;
    WavSink sink;
    WavProgress progress;
    void *context;
    int width;            // bytes per sample
    unsigned char silence[2];
    long step;            // ticks * rate advance in steps of this
    std::vector<std::vector<unsigned char>> tables[3];
    std::vector<bool> made[3];
    uint64_t tick;
    uint64_t samples;
    uint64_t total;
    uint64_t nextReport;
    std::vector<unsigned char> buffer;
    std::size_t used;
    bool ok;
};

void flush(Writer *w)
{
    // Once the sink refuses, ok stays false and the sink is not called again; the buffer is still
    // emptied, so later pieces find room and are dropped.
    if (w->ok && w->used > 0 && !w->sink(w->context, w->buffer.data(), w->used))
        w->ok = false;
    w->used = 0;
}

// A piece is not split, so it must fit the empty buffer; the longest, one bit's samples, is far
// below the megabyte writeWav sets aside.
void put(Writer *w, const unsigned char *bytes, std::size_t count)
{
    if (w->used + count > w->buffer.size())
        flush(w);
    std::memcpy(w->buffer.data() + w->used, bytes, count);
    w->used += count;
}

void encode(const Writer *w, double value, unsigned char *out)
{
    double peak = w->settings->level / 100.0;
    if (w->settings->invert)
        value = -value;
    if (w->width == 1) {
        // Scaling by 127, not 128, keeps both peaks in a byte at level 100: 1 to 255. Likewise,
        // level 90 in 16 bits peaks at 29490 either way.
        out[0] = static_cast<unsigned char>(128 + std::lround(value * peak * 127));
    } else {
        long v = std::lround(value * peak * 32767);
        out[0] = static_cast<unsigned char>(v & 0xFF);
        out[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
    }
}

// What a table holds: one 2400 Hz cycle, a 1 bit (two of them) or a 0 bit
// (one 1200 Hz cycle).
enum Shape { shapeCycle, shapeOne, shapeZero };

int ticksOf(int shape) { return shape == shapeCycle ? shortCycle : longCycle; }

// The samples of one shape whose start lies offset (in units of
// 1 / (4800 * rate) s) before the next sample.
std::vector<unsigned char> makeShape(const Writer *w, int shape, long offset)
{
    const double pi = 3.14159265358979323846;
    long rate = w->settings->rate;
    // Time is scaled by the rate, so that a sample is 4800 units and all stays whole. At 44100 a
    // bit is 176400 units, or 36.75 samples: offset 0 gives 37 samples, offset 4500 gives 36.
    long length = ticksOf(shape) * rate;                     // in the same units
    long cycle = shape == shapeZero ? length : shortCycle * rate;
    std::vector<unsigned char> samples;
    unsigned char out[2];
    for (long t = offset; t < length; t += ticksPerSecond) {
        // Wraps at each cycle, so that a 1 bit plays its short cycle twice.
        long within = t % cycle;
        double value;
        if (w->settings->sine)
            value = -std::sin(2 * pi * static_cast<double>(within) / static_cast<double>(cycle));
        else
            value = within < cycle / 2 ? -1.0 : 1.0; // the low half first
        encode(w, value, out);
        samples.insert(samples.end(), out, out + w->width);
    }
    return samples;
}

void report(Writer *w)
{
    if (w->samples >= w->nextReport && w->progress != nullptr) {
        w->progress(w->context, w->samples, w->total);
        // Leaves more than a hundredth of the total between reports, which bounds their number
        // however many pieces are written.
        w->nextReport = w->samples + w->total / 100 + 1;
    }
}

void emit(Writer *w, int shape)
{
    long rate = w->settings->rate;
    // At 44100 and tick 2, 88200 % 4800 leaves a phase of 1800, so the next sample is 3000 units
    // on, in slot 10. The second remainder turns 4800 into 0 where the start falls right on a
    // sample.
    long phase = static_cast<long>((w->tick * static_cast<uint64_t>(rate)) % ticksPerSecond);
    long offset = (ticksPerSecond - phase) % ticksPerSecond;
    std::size_t slot = static_cast<std::size_t>(offset / w->step);
    if (!w->made[shape][slot]) {
        w->tables[shape][slot] = makeShape(w, shape, offset);
        w->made[shape][slot] = true;
    }
    const std::vector<unsigned char> &samples = w->tables[shape][slot];
    put(w, samples.data(), samples.size());
    w->samples += samples.size() / w->width;
    w->tick += ticksOf(shape);
    report(w);
}

void silence(Writer *w, uint64_t ticks)
{
    // Fills up to the sample where the silence ends, not a count of its own, so a fraction left by
    // the piece before is taken up here.
    uint64_t end = sampleAt(w->tick + ticks, w->settings->rate);
    for (; w->samples < end; w->samples++)
        put(w, w->silence, w->width);
    w->tick += ticks;
    report(w);
}

void carrier(Writer *w, uint64_t ticks)
{
    // Takes an even number of ticks: 6 give one pair of cycles and one single cycle.
    for (; ticks >= longCycle; ticks -= longCycle)
        emit(w, shapeOne);
    if (ticks > 0)
        emit(w, shapeCycle);
}

void bit(Writer *w, int one)
{
    emit(w, one ? shapeOne : shapeZero);
}

void byte(Writer *w, unsigned char value)
{
    // Data goes lowest bit first: 0x41 is sent as 0, then 1 0 0 0 0 0 1 0, then the stop bits.
    bit(w, 0);
    for (int i = 0; i < 8; i++)
        bit(w, (value >> i) & 1);
    for (int i = 0; i < w->settings->stopBits; i++)
        bit(w, 1);
}

long gcd(long a, long b)
{
    while (b != 0) {
        long t = a % b;
        a = b;
        b = t;
    }
    return a;
}

} // namespace

bool writeWav(const unsigned char *tape, const std::vector<TapeStretch> &stretches,
              const WavSettings &settings, WavSink sink, WavProgress progress, void *context)
{
    Writer w;
    w.buffer.assign(1 << 20, 0);
    w.settings = &settings;
    w.sink = sink;
    w.progress = progress;
    w.context = context;
    w.width = settings.bits / 8;
    w.silence[0] = w.width == 1 ? 128 : 0;
    w.silence[1] = 0;
    // Every offset is a multiple of this, so offset / step numbers the tables: 300 at 44100, for
    // 16 slots, and 4800 at 48000, for one.
    w.step = gcd(settings.rate, ticksPerSecond);
    for (int kind = 0; kind < 3; kind++) {
        std::size_t slots = static_cast<std::size_t>(ticksPerSecond / w.step);
        w.tables[kind].assign(slots, {});
        w.made[kind].assign(slots, false);
    }
    w.tick = 0;
    w.samples = 0;
    w.total = wavSampleCount(stretches, settings);
    w.nextReport = 0;
    w.used = 0;
    w.ok = true;

    uint64_t dataBytes = w.total * static_cast<uint64_t>(w.width);
    unsigned char header[44];
    std::memcpy(header, "RIFF", 4);
    // The RIFF size leaves out its own name and size field, eight bytes, but counts the pad.
    putLe(header + 4, static_cast<uint32_t>(wavFileSize(w.total, settings) - 8), 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    putLe(header + 16, 16, 4);
    putLe(header + 20, 1, 2); // PCM
    putLe(header + 22, 1, 2); // mono
    putLe(header + 24, static_cast<uint32_t>(settings.rate), 4);
    putLe(header + 28, static_cast<uint32_t>(settings.rate * w.width), 4);
    putLe(header + 32, static_cast<uint32_t>(w.width), 2);
    putLe(header + 34, static_cast<uint32_t>(settings.bits), 2);
    std::memcpy(header + 36, "data", 4);
    putLe(header + 40, static_cast<uint32_t>(dataBytes), 4);
    put(&w, header, sizeof header);

    for (const TapeStretch &p : stretches) {
        silence(&w, silenceTicks(p.silenceMs));
        carrier(&w, carrierTicks(p.carrierMs));
        for (std::size_t i = 0; i < p.size; i++)
            byte(&w, tape[p.offset + i]);
        carrier(&w, carrierTicks(p.afterMs));
    }
    silence(&w, silenceTicks(500));
    // The pad is in neither the data chunk's size nor the sample count.
    if (dataBytes & 1) {
        const unsigned char pad = 0;
        put(&w, &pad, 1);
    }
    flush(&w);
    if (progress != nullptr)
        progress(context, w.samples, w.total);
    return w.ok;
}
