#include "wavread.h"

#include "tape.h"

#include <cmath>
#include <cstring>

bool looksLikeWav(const unsigned char *bytes, std::size_t size)
{
    return size >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WAVE", 4) == 0;
}

namespace {

// The sub-CPU's limits, in seconds: shorter than 10 ticks of 60 us is a
// short interval, 30 ticks without an edge is silence. Intervals shorter
// than a 2400 Hz half cycle cannot come from the tape and are noise.
const double shortLimit = 600e-6;
const double silenceLimit = 1800e-6;
const double glitchLimit = 250e-6;
const int carrierBits = 16;     // ones that must come before a first start bit
const int reportedCarrier = 60; // bits: 0.05 s

uint32_t le32(const unsigned char *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

unsigned le16(const unsigned char *p) { return p[0] | p[1] << 8; }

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
    std::vector<unsigned char> bytes;
    std::vector<Carrier> carriers;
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
        }
        d->ones = 0;
        return;
    }
    d->value |= one << d->nbits;
    if (++d->nbits == 8) {
        d->bytes.push_back(static_cast<unsigned char>(d->value));
        d->inByte = false;
        d->ones = 0;
        d->required = 1; // a stop bit
    }
}

// Silence or noise: no carrier and no byte under way survives it.
void breakOff(BitDecoder *d)
{
    if (d->inByte)
        d->errors++;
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

void edge(BitDecoder *d, double at, double rate)
{
    if (!d->haveEdge) {
        d->haveEdge = true;
        d->lastEdge = at;
        return;
    }
    double interval = (at - d->lastEdge) / rate;
    d->lastEdge = at;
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
    c->n = 0;
    startBits(&c->falling);
    startBits(&c->rising);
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
    const double limit = silenceLimit * c->rate;
    double fallDeadline = deadline(c->falling, limit);
    double riseDeadline = deadline(c->rising, limit);
    for (std::size_t from = 0; from < count; from += block) {
        std::size_t to = from + block < count ? from + block : count;
        double threshold = 0.2 * envelope;
        if (threshold < 0.005)
            threshold = 0.005;
        double sum = 0, peak = 0;
        for (std::size_t i = from; i < to; i++, n += 1) {
            double y = x[i] - mean;
            sum += x[i];
            double magnitude = y < 0 ? -y : y;
            peak = magnitude > peak ? magnitude : peak;
            if (previous >= 0 && y < 0)
                fall = n - 1 + previous / (previous - y);
            else if (previous < 0 && y >= 0)
                rise = n - 1 + -previous / (y - previous);
            previous = y;
            if (high && y < -threshold) {
                high = false;
                edge(&c->falling, fall, c->rate);
                fallDeadline = deadline(c->falling, limit);
            } else if (!high && y > threshold) {
                high = true;
                edge(&c->rising, rise, c->rate);
                riseDeadline = deadline(c->rising, limit);
            }
        }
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
        mean += (sum / static_cast<double>(to - from) - mean) * meanRate * share;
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

// Reads one sample of the given encoding as a value from -1 to 1.
double sampleValue(const unsigned char *p, const WavFormat &f)
{
    switch (f.bits) {
    case 8:
        return (p[0] - 128) / 128.0;
    case 16:
        return static_cast<int16_t>(le16(p)) / 32768.0;
    case 24: {
        int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                         static_cast<uint32_t>(p[2]) << 24);
        return v / 2147483648.0;
    }
    case 32:
        if (f.encoding == 3) {
            float v;
            uint32_t bits = le32(p);
            std::memcpy(&v, &bits, sizeof v);
            return std::isfinite(v) ? v : 0.0;
        }
        return static_cast<int32_t>(le32(p)) / 2147483648.0;
    default: { // 64-bit float
        uint64_t bits = le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32;
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return std::isfinite(v) ? v : 0.0;
    }
    }
}

const char *encodingName(int encoding)
{
    switch (encoding) {
    case 2:
        return "Microsoft ADPCM";
    case 6:
        return "A-law";
    case 7:
        return "mu-law";
    case 0x11:
        return "IMA ADPCM";
    case 0x55:
        return "MP3";
    default:
        return nullptr;
    }
}

// Checks the fmt chunk; false, with why set, for what cannot be decoded.
bool readFormat(const unsigned char *fmt, std::size_t size, WavFormat *f, std::string *why)
{
    if (size < 16) {
        *why = "the WAV file's format chunk is cut short";
        return false;
    }
    f->encoding = static_cast<int>(le16(fmt));
    f->channels = static_cast<int>(le16(fmt + 2));
    f->rate = static_cast<long>(le32(fmt + 4));
    f->bits = static_cast<int>(le16(fmt + 14));
    f->extensible = f->encoding == 0xFFFE;
    if (f->extensible) {
        if (size < 26) {
            *why = "the WAV file's extensible format chunk is cut short";
            return false;
        }
        f->encoding = static_cast<int>(le16(fmt + 24));
    }
    char text[200];
    bool pcm = f->encoding == 1 && (f->bits == 8 || f->bits == 16 || f->bits == 24 || f->bits == 32);
    bool real = f->encoding == 3 && (f->bits == 32 || f->bits == 64);
    if (!pcm && !real) {
        const char *name = encodingName(f->encoding);
        if (name != nullptr)
            std::snprintf(text, sizeof text, "the WAV file holds %s audio", name);
        else
            std::snprintf(text, sizeof text, "the WAV file holds audio in format %d with %d bits",
                          f->encoding, f->bits);
        *why = std::string(text) + ", not PCM; convert it first, for example with "
                                   "sox IN.wav -e signed -b 16 OUT.wav";
        return false;
    }
    if (f->channels < 1 || f->rate < 8000 || f->rate > 1000000) {
        std::snprintf(text, sizeof text,
                      "the WAV file has %d channels at %ld Hz; it needs 1 or more channels at "
                      "8000 Hz or more: convert it, for example with sox IN.wav -r 44100 OUT.wav",
                      f->channels, f->rate);
        *why = text;
        return false;
    }
    return true;
}

bool skip(std::FILE *in, uint64_t count)
{
    while (count > 0) {
        long step = count > (1u << 30) ? (1l << 30) : static_cast<long>(count);
        if (std::fseek(in, step, SEEK_CUR) != 0)
            return false;
        count -= static_cast<uint64_t>(step);
    }
    return true;
}

} // namespace

int decodeWav(std::FILE *in, WavFormat *format, WavDecoded *decoded, std::string *why)
{
    unsigned char riff[12] = {0};
    if (std::fread(riff, 1, sizeof riff, in) != sizeof riff && std::ferror(in))
        return wavReadError;
    return decodeWavAfter(in, riff, format, decoded, why);
}

int decodeWavAfter(std::FILE *in, const unsigned char riff[12], WavFormat *format,
                   WavDecoded *decoded, std::string *why)
{
    *format = WavFormat{};
    *decoded = WavDecoded{};
    if (!looksLikeWav(riff, 12)) {
        *why = "not a RIFF/WAVE file";
        return wavUnsupported;
    }
    bool haveFormat = false;
    uint64_t dataLeft = UINT64_MAX;
    for (;;) {
        unsigned char chunk[8];
        std::size_t got = std::fread(chunk, 1, sizeof chunk, in);
        if (got != sizeof chunk) {
            if (std::ferror(in))
                return wavReadError;
            *why = haveFormat ? "the WAV file has no data chunk" : "the WAV file has no format chunk";
            return wavUnsupported;
        }
        uint64_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char fmt[40] = {0};
            std::size_t want = size < sizeof fmt ? static_cast<std::size_t>(size) : sizeof fmt;
            std::size_t read = std::fread(fmt, 1, want, in);
            if (!readFormat(fmt, read, format, why))
                return std::ferror(in) ? wavReadError : wavUnsupported;
            haveFormat = true;
            skip(in, size - read + (size & 1));
            continue;
        }
        if (std::memcmp(chunk, "data", 4) != 0) {
            skip(in, size + (size & 1));
            continue;
        }
        if (!haveFormat) {
            *why = "the WAV file's data come before its format chunk";
            return wavUnsupported;
        }
        // Writers that stream leave the size 0 or all ones: then the data
        // run to the end of the file.
        if (size != 0 && size != 0xFFFFFFFFu)
            dataLeft = size;
        break;
    }

    // The data chunk: as many whole frames as it holds, and never more than
    // the file really holds, however large its size claims to be.
    int width = format->bits / 8;
    std::size_t frame = static_cast<std::size_t>(width) * static_cast<std::size_t>(format->channels);
    int used = format->channels < 2 ? 1 : 2;
    static Channel channels[2];
    for (int c = 0; c < used; c++)
        startChannel(&channels[c], static_cast<double>(format->rate));
    static unsigned char buffer[1 << 16];
    static float values[1 << 16];
    std::size_t kept = 0;
    for (;;) {
        std::size_t room = sizeof buffer - kept;
        if (dataLeft < room)
            room = static_cast<std::size_t>(dataLeft);
        std::size_t got = std::fread(buffer + kept, 1, room, in);
        dataLeft -= got;
        std::size_t have = kept + got;
        std::size_t frames = have / frame;
        for (int c = 0; c < used; c++) {
            const unsigned char *p = buffer + c * width;
            if (format->bits == 16 && format->encoding == 1) {
                // What p6wav writes and most tools do: worth a loop of its own.
                for (std::size_t i = 0; i < frames; i++, p += frame)
                    values[i] = static_cast<float>(static_cast<int16_t>(p[0] | p[1] << 8)) *
                                (1.0f / 32768.0f);
            } else {
                for (std::size_t i = 0; i < frames; i++, p += frame)
                    values[i] = static_cast<float>(sampleValue(p, *format));
            }
            run(&channels[c], values, frames);
        }
        format->frames += frames;
        kept = have - frames * frame;
        std::memmove(buffer, buffer + frames * frame, kept);
        if (got == 0)
            break;
    }
    if (std::ferror(in))
        return wavReadError;

    // The best of both channels and both phases, the phase p6wav writes
    // and the left channel first.
    const BitDecoder *best = nullptr;
    for (int c = 0; c < used; c++) {
        const BitDecoder *candidates[2] = {&channels[c].falling, &channels[c].rising};
        for (int phase = 0; phase < 2; phase++) {
            const BitDecoder *d = candidates[phase];
            if (best == nullptr || score(*d) > score(*best)) {
                best = d;
                decoded->channel = c;
                decoded->inverted = phase == 1;
            }
        }
    }
    const BitDecoder &normal = channels[decoded->channel].falling;
    decoded->normalWorks = !decoded->inverted || normal.bytes == best->bytes;
    if (decoded->normalWorks && decoded->inverted) {
        best = &normal;
        decoded->inverted = false;
    }
    decoded->bytes = best->bytes;
    decoded->errors = best->errors;
    decoded->carriers = best->carriers;
    decoded->shortHz = best->shortSum > 0 ? best->shortCount / best->shortSum : 0;
    decoded->longHz = best->longSum > 0 ? best->longCount / best->longSum : 0;
    return wavOk;
}
