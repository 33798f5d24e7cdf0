#include "signal/subcpu.h"

#include "model/tape.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// The sub-CPU's limits, in seconds: shorter than 10 ticks of 60 us is a
// short interval, 30 ticks without an edge is silence. Intervals shorter
// than a 2400 Hz half cycle cannot come from the tape and are noise.
const double shortLimit = 600e-6;
const double silenceLimit = 1800e-6;
const double glitchLimit = 250e-6;
const int carrierBits = 16;     // ones that must come before a first start bit
const int reportedCarrier = 60; // bits: 0.05 s

// Turns intervals between edges of one kind into bits and bytes.
struct BitDecoder {
    double lastEdge;
    bool haveEdge;
    bool pendingShort;
    bool inByte;
    int ones;
    int required;
    int nbits;
    int value;
    double start; // of the byte under way
    double now; // seconds, at the last edge
    std::vector<unsigned char> bytes;
    std::vector<float> times;
    std::vector<Carrier> carriers;
    std::vector<Damage> damage;
    int errors;
    double shortSum, longSum;
    long shortCount, longCount;
};

void startBits(BitDecoder *d)
{
    *d = BitDecoder{};
    d->required = carrierBits;
}

void bit(BitDecoder *d, int one)
{
    if (!d->inByte) {
        if (one) {
            d->ones++;
            return;
        }
        if (d->ones >= d->required) {
            if (d->ones >= reportedCarrier)
                d->carriers.push_back({d->bytes.size(), d->ones / 1200.0});
            d->inByte = true;
            d->nbits = 0;
            d->value = 0;
            d->start = d->now;
        }
        d->ones = 0;
        return;
    }
    d->value |= one << d->nbits;
    if (++d->nbits == 8) {
        d->bytes.push_back(static_cast<unsigned char>(d->value));
        // The start bit ends one 1200 Hz cycle after it began.
        d->times.push_back(static_cast<float>(d->start - 1 / 1200.0));
        d->inByte = false;
        d->ones = 0;
        d->required = 1; // a stop bit
    }
}

// Silence or noise: no carrier and no byte under way survives it. In the
// middle of a byte, or between two bytes of a block that has not reached
// its end run, it is damage.
void breakOff(BitDecoder *d)
{
    // After a file's end run the tape may well fall silent.
    bool betweenBytes = !d->inByte && d->required == 1 && d->ones < 30 &&
                        !endsWithEndRun(d->bytes.data(), d->bytes.size());
    if (d->inByte || betweenBytes) {
        d->errors++;
        d->damage.push_back({d->now, d->bytes.size()});
    }
    d->inByte = false;
    d->pendingShort = false;
    d->ones = 0;
    d->required = carrierBits;
}

// No edge for 30 ticks.
void silence(BitDecoder *d)
{
    breakOff(d);
    d->haveEdge = false;
}

void edge(BitDecoder *d, double at, double perSample)
{
    if (!d->haveEdge) {
        d->haveEdge = true;
        d->lastEdge = at;
        d->now = at * perSample;
        return;
    }
    double interval = (at - d->lastEdge) * perSample;
    d->lastEdge = at;
    d->now = at * perSample;
    if (interval < glitchLimit) {
        breakOff(d);
        return;
    }
    if (interval < shortLimit) {
        d->shortSum += interval;
        d->shortCount++;
        if (d->pendingShort)
            bit(d, 1);
        d->pendingShort = !d->pendingShort;
    } else if (interval < silenceLimit) {
        d->longSum += interval;
        d->longCount++;
        d->pendingShort = false; // a lone short half of the carrier
        bit(d, 0);
    } else {
        silence(d);
        d->haveEdge = true;
        d->lastEdge = at;
    }
}

// Finds the edges in one channel: the DC offset is followed and taken off,
// and an edge counts only once the signal has crossed a threshold that
// follows its level, at the place it crossed zero.
struct Channel {
    double rate;
    double mean, meanRate;
    double envelope, decay;
    double previous;
    bool high;
    double fall, rise; // last zero crossings
    double peak;       // of the raw samples
    long long n;
    BitDecoder falling, rising;
};

void startChannel(Channel *c, double rate)
{
    c->rate = rate;
    c->mean = 0;
    c->meanRate = 1.0 / (0.02 * rate);
    c->envelope = 0;
    c->decay = std::exp(-1.0 / (0.05 * rate));
    c->previous = 0;
    c->high = false;
    c->fall = c->rise = 0;
    c->peak = 0;
    c->n = 0;
    startBits(&c->falling);
    startBits(&c->rising);
}

// The lowest and the highest bit set in a word that has one.
inline std::size_t lowestBit(uint32_t v)
{
#if defined(__GNUC__)
    return static_cast<std::size_t>(__builtin_ctz(v));
#else
    std::size_t i = 0;
    while ((v & 1) == 0) {
        v >>= 1;
        i++;
    }
    return i;
#endif
}

inline std::size_t highestBit(uint32_t v)
{
#if defined(__GNUC__)
    return 31 - static_cast<std::size_t>(__builtin_clz(v));
#else
    std::size_t i = 0;
    while (v >>= 1)
        i++;
    return i;
#endif
}

// When an edge decoder notices silence: 30 ticks after its last edge.
inline double deadline(const BitDecoder &d, double limit)
{
    return d.haveEdge ? d.lastEdge + limit : 1e300;
}

// Runs count samples through the channel. The level and the DC offset
// move slowly, so they are followed once per block of samples; the state
// lives in locals for the loop, where nearly all of the decoding time goes.
void run(Channel *c, const float *x, std::size_t count)
{
    const std::size_t block = 32;
    double mean = c->mean, envelope = c->envelope, previous = c->previous;
    double fall = c->fall, rise = c->rise;
    bool high = c->high;
    double n = static_cast<double>(c->n);
    const double meanRate = c->meanRate * block, decay = std::pow(c->decay, block);
    const double limit = silenceLimit * c->rate, perSample = 1 / c->rate;
    double fallDeadline = deadline(c->falling, limit);
    double riseDeadline = deadline(c->rising, limit);
    for (std::size_t from = 0; from < count; from += block) {
        std::size_t to = from + block < count ? from + block : count;
        double threshold = 0.2 * envelope;
        if (threshold < 0.005)
            threshold = 0.005;
        // One pass over the block: its sum and extremes, and where each
        // sample lies, as bits (below zero, below the threshold, above it),
        // from which the edges are then found, a few in a block, not sample
        // by sample.
        const std::size_t size = to - from;
        const float centre = static_cast<float>(mean), up = static_cast<float>(threshold);
        float y[block];
        float most = x[from], least = x[from], sum = 0;
        uint32_t negative = 0, low = 0, loud = 0, bitAt = 1;
        for (std::size_t i = 0; i < size; i++, bitAt <<= 1) {
            float v = x[from + i];
            sum += v;
            most = v > most ? v : most;
            least = v < least ? v : least;
            float d = v - centre;
            y[i] = d;
            negative |= d < 0 ? bitAt : 0;
            low |= d < -up ? bitAt : 0;
            loud |= d > up ? bitAt : 0;
        }
        double peak = std::max(static_cast<double>(most) - mean, mean - static_cast<double>(least));
        c->peak = std::max(c->peak, static_cast<double>(std::max(most, -least)));
        const uint32_t all = size == block ? 0xFFFFFFFFu : (1u << size) - 1;
        uint32_t before = (negative << 1 | (previous < 0 ? 1u : 0u)) & all;
        uint32_t downs = negative & ~before, ups = ~negative & before & all;
        // The zero crossing at sample i, between it and the one before.
        auto crossing = [&](std::size_t i) {
            double a = i > 0 ? static_cast<double>(y[i - 1]) : previous, b = y[i];
            return n + static_cast<double>(i) - 1 + a / (a - b);
        };
        // The last crossing of mask at or before sample i, or keep.
        auto lastAt = [&](uint32_t mask, std::size_t i, double keep) {
            uint32_t upTo = mask & (i + 1 >= 32 ? 0xFFFFFFFFu : (2u << i) - 1);
            return upTo != 0 ? crossing(highestBit(upTo)) : keep;
        };
        std::size_t at = 0;
        while (at < size) {
            uint32_t wanted = (high ? low : loud) & (all & ~((1u << at) - 1));
            if (wanted == 0)
                break;
            std::size_t i = lowestBit(wanted);
            if (high) {
                fall = lastAt(downs, i, fall);
                high = false;
                edge(&c->falling, fall, perSample);
                fallDeadline = deadline(c->falling, limit);
            } else {
                rise = lastAt(ups, i, rise);
                high = true;
                edge(&c->rising, rise, perSample);
                riseDeadline = deadline(c->rising, limit);
            }
            at = i + 1;
        }
        fall = lastAt(downs, size - 1, fall);
        rise = lastAt(ups, size - 1, rise);
        previous = y[size - 1];
        n += static_cast<double>(size);
        // Silence is noticed as soon as it lasts 30 ticks, give or take a block.
        if (n > fallDeadline) {
            silence(&c->falling);
            fallDeadline = deadline(c->falling, limit);
        }
        if (n > riseDeadline) {
            silence(&c->rising);
            riseDeadline = deadline(c->rising, limit);
        }
        double share = static_cast<double>(to - from) / block;
        mean += (static_cast<double>(sum) / static_cast<double>(to - from) - mean) * meanRate * share;
        envelope = peak > envelope * decay ? peak : envelope * decay;
    }
    c->mean = mean;
    c->envelope = envelope;
    c->previous = previous;
    c->fall = fall;
    c->rise = rise;
    c->high = high;
    c->n += static_cast<long long>(count);
}

double score(const BitDecoder &d)
{
    bool marked = isTapeMark(d.bytes.data(), d.bytes.size());
    return (marked ? 1e12 : 0) + 1000.0 * static_cast<double>(d.bytes.size()) - 1e6 * d.errors;
}

// Both channels, each in both phases.
struct Hearing {
    int used;
    Channel channels[2];
};

void *startHearing(const WavFormat &format, int)
{
    Hearing *h = new Hearing;
    h->used = format.channels < 2 ? 1 : 2;
    for (int c = 0; c < h->used; c++)
        startChannel(&h->channels[c], static_cast<double>(format.rate));
    return h;
}

void feedHearing(void *state, const float *left, const float *right, std::size_t count)
{
    Hearing *h = static_cast<Hearing *>(state);
    run(&h->channels[0], left, count);
    if (h->used > 1 && right != nullptr)
        run(&h->channels[1], right, count);
}

void finishHearing(void *state, const WavFormat &, DecodedTape *decoded)
{
    Hearing *h = static_cast<Hearing *>(state);
    // The best of both channels and both phases, the phase p6wav writes
    // and the left channel first.
    const BitDecoder *best = nullptr;
    for (int c = 0; c < h->used; c++) {
        const Channel &channel = h->channels[c];
        const BitDecoder *candidates[2] = {&channel.falling, &channel.rising};
        for (int phase = 0; phase < 2; phase++) {
            const BitDecoder *d = candidates[phase];
            if (best == nullptr || score(*d) > score(*best)) {
                best = d;
                decoded->channel = c;
                decoded->inverted = phase == 1;
            }
        }
    }
    const BitDecoder &normal = h->channels[decoded->channel].falling;
    decoded->normalWorks = !decoded->inverted || normal.bytes == best->bytes;
    if (decoded->normalWorks && decoded->inverted) {
        best = &normal;
        decoded->inverted = false;
    }
    decoded->bytes = best->bytes;
    decoded->seconds = best->times;
    decoded->trust.assign(best->bytes.size(), heardForSure);
    decoded->errors = best->errors;
    decoded->damage = best->damage;
    decoded->carriers = best->carriers;
    decoded->shortHz = best->shortSum > 0 ? best->shortCount / best->shortSum : 0;
    decoded->longHz = best->longSum > 0 ? best->longCount / best->longSum : 0;
    decoded->peak = h->channels[decoded->channel].peak;
    // Damage after a file's end and before the next header lies where
    // CLOAD reads nothing: noise after the tape cannot stop it.
    std::vector<TapeFile> files = splitTape(decoded->bytes.data(), decoded->bytes.size());
    auto read = [&](std::size_t byte) {
        for (const TapeFile &f : files)
            if (byte >= f.header && (f.ended ? byte < f.data + f.stored : byte <= f.next))
                return true;
        return files.empty();
    };
    for (const Damage &d : decoded->damage) {
        if (!read(d.byte))
            continue;
        Problem p = problemOf(problemRecordingDamaged);
        p.seconds = d.seconds;
        addNumber(&p, pv::byte, static_cast<double>(d.byte));
        decoded->problems.push_back(p);
    }
    if (decoded->inverted)
        decoded->problems.push_back(problemOf(problemRecordingInverted));
    delete h;
}

// The machine's view of a whole stream; a rate it cannot hear is a
// recording it does not read.
int hearStream(WavStream *stream, WavFormat *format, DecodedTape *decoded, std::string *why)
{
    Recording recording;
    recording.stream = *stream;
    recording.again = true; // nothing needs to be kept
    const TapeDecoder *decoders[] = {&machineDecoder};
    int result = listen(&recording, decoders, 1, hearBoth, decoded, nullptr, nullptr);
    *format = recording.stream.format;
    *stream = recording.stream;
    if (result == wavOk && !decoded->heard) {
        *why = describe(decoded->problems.front());
        return wavUnsupported;
    }
    return result;
}

} // namespace

const TapeDecoder machineDecoder = {"machine", 9600, startHearing, feedHearing, finishHearing};

int decodeWavAfter(std::FILE *in, const unsigned char riff[12], WavFormat *format, DecodedTape *decoded,
                   std::string *why)
{
    WavStream stream;
    *decoded = DecodedTape{};
    int result = wavOpen(&stream, in, riff, why);
    *format = stream.format;
    return result == wavOk ? hearStream(&stream, format, decoded, why) : result;
}

int decodeWav(std::FILE *in, WavFormat *format, DecodedTape *decoded, std::string *why)
{
    WavStream stream;
    *decoded = DecodedTape{};
    int result = wavStart(&stream, in, why);
    *format = stream.format;
    return result == wavOk ? hearStream(&stream, format, decoded, why) : result;
}
