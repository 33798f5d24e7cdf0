#include "degrade.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const double pi = 3.14159265358979323846;

// A second-order section of the audio cookbook's low- and high-pass
// filters, Butterworth when q is 1/sqrt(2).
struct Biquad {
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    double step(double x)
    {
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

Biquad lowPass(double f, double rate, double q = std::sqrt(0.5))
{
    double w = 2 * pi * f / rate, alpha = std::sin(w) / (2 * q), c = std::cos(w), a0 = 1 + alpha;
    return {(1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
}

Biquad highPass(double f, double rate, double q = std::sqrt(0.5))
{
    double w = 2 * pi * f / rate, alpha = std::sin(w) / (2 * q), c = std::cos(w), a0 = 1 + alpha;
    return {(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
}

void filter(std::vector<float> *x, Biquad f)
{
    for (float &v : *x)
        v = static_cast<float>(f.step(v));
}

// Seeded noise: xorshift for uniform numbers, Box-Muller for normal ones.
struct Noise {
    uint64_t state;
    explicit Noise(unsigned seed) : state(0x9E3779B97F4A7C15ull ^ (seed * 0x2545F4914F6CDD1Dull + 1)) {}
    double uniform()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
    }
    double normal() { return std::sqrt(-2 * std::log(uniform())) * std::cos(2 * pi * uniform()); }
};

// The power of the signal where it is not silent.
double power(const std::vector<float> &x)
{
    double sum = 0;
    long count = 0;
    for (float v : x)
        if (std::fabs(v) > 0.02) {
            sum += static_cast<double>(v) * v;
            count++;
        }
    return count > 0 ? sum / count : 0;
}

double peak(const std::vector<float> &x)
{
    double p = 0;
    for (float v : x)
        p = std::fabs(v) > p ? std::fabs(v) : p;
    return p;
}

void scale(std::vector<float> *x, double by)
{
    for (float &v : *x)
        v = static_cast<float>(v * by);
}

void addNoise(std::vector<float> *x, double snrDb, Noise *noise)
{
    double sigma = std::sqrt(power(*x) / std::pow(10, snrDb / 10));
    for (float &v : *x)
        v = static_cast<float>(v + sigma * noise->normal());
}

double at(const std::vector<float> &x, double t)
{
    // Catmull-Rom between the samples around t.
    long i = static_cast<long>(std::floor(t));
    double f = t - static_cast<double>(i);
    auto s = [&](long k) { return k >= 0 && k < static_cast<long>(x.size()) ? x[k] : 0.0f; };
    double p0 = s(i - 1), p1 = s(i), p2 = s(i + 1), p3 = s(i + 2);
    return p1 + 0.5 * f * (p2 - p0 + f * (2 * p0 - 5 * p1 + 4 * p2 - p3 + f * (3 * (p1 - p2) + p3 - p0)));
}

// Plays the recording at speed times its own, with wow and flutter as
// shares of peak deviation.
std::vector<float> played(const std::vector<float> &x, double rate, double speed, double wow,
                          double flutter)
{
    std::vector<float> y;
    double t = 0;
    for (long n = 0; t < static_cast<double>(x.size()); n++) {
        y.push_back(static_cast<float>(at(x, t)));
        double s = static_cast<double>(n) / rate;
        t += speed * (1 + wow * std::sin(2 * pi * 0.5 * s) + flutter * std::sin(2 * pi * 10 * s));
    }
    return y;
}

// Dropouts: the level falls by depthDb for ms milliseconds, twice a second,
// with 1 ms slopes.
void dropouts(std::vector<float> *x, double rate, double depthDb, double ms, double phase)
{
    double low = std::pow(10, -depthDb / 20);
    for (std::size_t n = 0; n < x->size(); n++) {
        double t = std::fmod(static_cast<double>(n) / rate + phase, 0.5) * 1000; // ms into the half second
        double gain = 1;
        if (t < 1)
            gain = 1 - (1 - low) * t;
        else if (t < ms + 1)
            gain = low;
        else if (t < ms + 2)
            gain = low + (1 - low) * (t - ms - 1);
        (*x)[n] = static_cast<float>((*x)[n] * gain);
    }
}

void hum(std::vector<float> *x, double rate, double belowDb)
{
    // 50 Hz and its third harmonic at half its amplitude, as loud in all
    // as the signal itself less belowDb.
    double a = std::sqrt(power(*x) / std::pow(10, belowDb / 10) / (0.5 + 0.125));
    for (std::size_t n = 0; n < x->size(); n++) {
        double t = static_cast<double>(n) / rate;
        (*x)[n] = static_cast<float>((*x)[n] + a * std::sin(2 * pi * 50 * t) +
                                     a / 2 * std::sin(2 * pi * 150 * t + 1));
    }
}

// The tape loses its highs: a sixth-order low-pass whose corner makes
// 2400 Hz weakerDb weaker than 1200 Hz.
void weak2400(std::vector<float> *x, double rate, double weakerDb)
{
    double want = std::pow(10, -weakerDb / 20), fc = 2400;
    for (int i = 0; i < 60; i++) {
        double g1 = 1 / std::sqrt(1 + std::pow(1200 / fc, 12)), g2 = 1 / std::sqrt(1 + std::pow(2400 / fc, 12));
        fc *= g2 / g1 > want ? 0.98 : 1.01;
    }
    // A sixth-order Butterworth: three sections with their own q.
    for (double q : {0.5176, 0.7071, 1.9319})
        filter(x, lowPass(fc, rate, q));
}

void band(std::vector<float> *x, double rate, double low, double high)
{
    filter(x, highPass(low, rate));
    filter(x, lowPass(high, rate));
}

void head(std::vector<float> *x, double rate)
{
    // A playback head gives the derivative of the flux.
    float previous = 0;
    for (float &v : *x) {
        float d = v - previous;
        previous = v;
        v = d;
    }
    band(x, rate, 40, 6000);
    scale(x, 0.9 / peak(*x));
}

void clip(std::vector<float> *x, double offset, double limit)
{
    for (float &v : *x) {
        double y = v + offset;
        v = static_cast<float>(y > limit ? limit : y < -limit ? -limit : y);
    }
}

// Takes every factor-th sample after a low-pass below the new Nyquist rate.
std::vector<float> capture(const std::vector<float> &x, double rate, int factor)
{
    std::vector<float> y = x;
    for (double q : {0.5412, 1.3066})
        filter(&y, lowPass(0.4 * rate / factor, rate, q));
    std::vector<float> out;
    for (std::size_t n = 0; n < y.size(); n += static_cast<std::size_t>(factor))
        out.push_back(y[n]);
    return out;
}

std::vector<float> delayed(const std::vector<float> &x, double samples)
{
    std::vector<float> y(x.size());
    for (std::size_t n = 0; n < x.size(); n++)
        y[n] = static_cast<float>(at(x, static_cast<double>(n) - samples));
    return y;
}

void fitFullScale(std::vector<float> *x, double to)
{
    double p = peak(*x);
    if (p > 0)
        scale(x, to / p);
}

} // namespace

std::vector<unsigned char> testTape(std::size_t code, int lines)
{
    std::vector<unsigned char> tape;
    auto add = [&](std::initializer_list<int> bytes) {
        for (int b : bytes)
            tape.push_back(static_cast<unsigned char>(b));
    };
    // A program in mode 2: its loader line, a jump at the entry, the code.
    tape.assign(10, 0xD3);
    add({'G', 'A', 'M', 'E', 0, 0});
    add({0x0D, 0x84, 0x0A, 0x00, 0xA5, '&', 'H', '8', '4', '1', '2', 0x00, 0x00, 0x00});
    add({0x00, 0x00, 0x00, 0xC3, 0x1B, 0x84, 0x00, 0x00, 0x00, 0xC9, 0x00, 0x00});
    Noise noise(7);
    for (std::size_t i = 0; i < code; i++)
        tape.push_back(static_cast<unsigned char>(noise.uniform() * 256));
    tape.insert(tape.end(), 12, 0x00);
    // A BASIC program: lines of PRINT and text, linked from 0x8401.
    tape.insert(tape.end(), 10, 0xD3);
    add({'B', 'A', 'S', 'I', 'C', 0});
    unsigned address = 0x8401;
    for (int n = 1; n <= lines; n++) {
        std::string text = "\"LINE " + std::to_string(10 * n) + " ";
        for (int k = 0; k < 8 + n % 13; k++)
            text += static_cast<char>('A' + (n * 7 + k * 3) % 26);
        text += '"';
        unsigned next = address + 4 + 2 + static_cast<unsigned>(text.size()) + 1;
        add({static_cast<int>(next & 0xFF), static_cast<int>(next >> 8), (10 * n) & 0xFF, (10 * n) >> 8, 0x91, ' '});
        tape.insert(tape.end(), text.begin(), text.end());
        tape.push_back(0x00);
        address = next;
    }
    tape.insert(tape.end(), 12, 0x00);
    return tape;
}

std::vector<std::string> degradations()
{
    return {"inverted",     "speed 0.80",      "speed 1.20",        "wow and flutter",
            "white noise",  "weak 2400 Hz",    "band limit",        "playback head",
            "mains hum",    "very low level",  "dropouts",          "DC offset and clipping",
            "cheap capture", "worn tape",      "one channel dead",  "noisy stereo",
            "all together"};
}

bool degrade(const std::string &name, unsigned seed, const Audio &in, Audio *out)
{
    Noise noise(seed);
    double rate = static_cast<double>(in.rate);
    std::vector<float> x = in.channels[0];
    out->rate = in.rate;
    out->bits = 16;
    out->channels.clear();
    if (name == "inverted") {
        scale(&x, -1);
    } else if (name == "speed 0.80" || name == "speed 1.20") {
        x = played(x, rate, name == "speed 0.80" ? 0.8 : 1.2, 0, 0);
    } else if (name == "wow and flutter") {
        x = played(x, rate, 1, 0.03, 0.02);
    } else if (name == "white noise") {
        addNoise(&x, 6, &noise);
        fitFullScale(&x, 0.99);
    } else if (name == "weak 2400 Hz") {
        weak2400(&x, rate, 20);
        fitFullScale(&x, 0.9);
    } else if (name == "band limit") {
        band(&x, rate, 500, 2500);
        fitFullScale(&x, 0.9);
    } else if (name == "playback head") {
        head(&x, rate);
    } else if (name == "mains hum") {
        hum(&x, rate, 0);
        fitFullScale(&x, 0.95);
    } else if (name == "very low level") {
        fitFullScale(&x, std::pow(10, -50.0 / 20));
    } else if (name == "dropouts") {
        dropouts(&x, rate, 20, 10, noise.uniform() * 0.5);
    } else if (name == "DC offset and clipping") {
        clip(&x, 0.3, 0.5);
    } else if (name == "cheap capture") {
        x = capture(x, rate, 4);
        out->rate = in.rate / 4;
        addNoise(&x, 30, &noise);
        fitFullScale(&x, 0.9);
        out->bits = 8;
    } else if (name == "worn tape") {
        x = played(x, rate, 0.96, 0.02, 0.01);
        band(&x, rate, 300, 2500);
        hum(&x, rate, 10);
        dropouts(&x, rate, 12, 5, noise.uniform() * 0.5);
        addNoise(&x, 15, &noise);
        fitFullScale(&x, 0.9);
    } else if (name == "one channel dead") {
        std::vector<float> dead(x.size());
        for (float &v : dead)
            v = static_cast<float>(0.0003 * noise.normal());
        out->channels = {dead, x};
        return true;
    } else if (name == "noisy stereo" || name == "all together") {
        bool all = name == "all together";
        if (all) {
            // Every damage at once, at the worn tape's levels where the two
            // overlap, captured at 11025 Hz in 16 bits (8 bits cannot hold
            // a signal at -50 dBFS), with 2400 Hz 10 dB weaker: on top of
            // the rest, 20 dB leaves it under the noise.
            scale(&x, -1);
            x = played(x, rate, 0.96, 0.02, 0.01);
            weak2400(&x, rate, 10);
            head(&x, rate);
            band(&x, rate, 300, 2500);
            hum(&x, rate, 10);
            clip(&x, 0.3, 0.5);
        }
        // Each channel's dropouts come at times of its own.
        std::vector<float> left = x, right = delayed(x, 300e-6 * rate);
        double phase = noise.uniform() * 0.5;
        for (std::vector<float> *c : {&left, &right}) {
            dropouts(c, rate, all ? 12 : 30, all ? 5 : 20, phase);
            phase += 0.25;
            addNoise(c, all ? 15 : 10, &noise);
            if (all) {
                *c = capture(*c, rate, 4);
                addNoise(c, 30, &noise);
            }
            fitFullScale(c, all ? std::pow(10, -50.0 / 20) : 0.9);
        }
        if (all)
            out->rate = in.rate / 4;
        out->channels = {left, right};
        return true;
    } else {
        return false;
    }
    out->channels = {x};
    return true;
}

bool readAudio(const std::string &path, Audio *audio)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    std::vector<unsigned char> b;
    unsigned char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        b.insert(b.end(), buffer, buffer + got);
    std::fclose(f);
    return audioFromWav(b, audio);
}

bool audioFromWav(const std::vector<unsigned char> &b, Audio *audio)
{
    // p6wav's own layout: a 44-byte header, then mono PCM.
    if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0)
        return false;
    audio->rate = static_cast<long>(b[24] | b[25] << 8 | b[26] << 16 | static_cast<uint32_t>(b[27]) << 24);
    audio->bits = b[34];
    audio->channels.assign(1, {});
    for (std::size_t at = 44; at + (audio->bits / 8) <= b.size(); at += static_cast<std::size_t>(audio->bits / 8))
        audio->channels[0].push_back(audio->bits == 8 ? (b[at] - 128) / 128.0f
                                                      : static_cast<int16_t>(b[at] | b[at + 1] << 8) / 32768.0f);
    return true;
}

std::vector<unsigned char> wavBytes(const Audio &audio)
{
    std::size_t frames = audio.channels.empty() ? 0 : audio.channels[0].size();
    int channels = static_cast<int>(audio.channels.size());
    int width = audio.bits / 8;
    uint32_t data = static_cast<uint32_t>(frames * static_cast<std::size_t>(channels * width));
    std::vector<unsigned char> out;
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; i++)
            out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put(36 + data + (data & 1), 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4);
    put(audio.bits == 32 ? 3 : 1, 2);
    put(static_cast<uint32_t>(channels), 2);
    put(static_cast<uint32_t>(audio.rate), 4);
    put(static_cast<uint32_t>(audio.rate * channels * width), 4);
    put(static_cast<uint32_t>(channels * width), 2);
    put(static_cast<uint32_t>(audio.bits), 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put(data, 4);
    for (std::size_t n = 0; n < frames; n++) {
        for (const std::vector<float> &c : audio.channels) {
            double v = c[n] > 1 ? 1 : c[n] < -1 ? -1 : c[n];
            if (audio.bits == 8) {
                out.push_back(static_cast<unsigned char>(128 + std::lround(v * 127)));
            } else if (audio.bits == 16) {
                put(static_cast<uint32_t>(static_cast<int16_t>(std::lround(v * 32767))), 2);
            } else {
                float f = static_cast<float>(v);
                uint32_t bits;
                std::memcpy(&bits, &f, 4);
                put(bits, 4);
            }
        }
    }
    if (data & 1)
        out.push_back(0);
    return out;
}
