#include "degrade.h"

#include "noise.h"

#include <algorithm>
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

// White noise snrDb under the signal over the whole band of a recording at
// 44100 Hz: at another rate the same noise density, so that a damage is as
// bad in the tones' band whatever the rate it is made at.
void addNoise(std::vector<float> *x, double snrDb, Noise *noise, double rate = 44100)
{
    double sigma = std::sqrt(power(*x) / std::pow(10, snrDb / 10) * rate / 44100);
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

// How a deck's speed wanders: wow and flutter as shares of peak deviation,
// each with its own rate and the phase at which the recording starts.
struct Wander {
    double wow, wowHz, wowPhase;
    double flutter, flutterHz, flutterPhase;
};

// Plays the recording at speed times its own, wandering.
std::vector<float> played(const std::vector<float> &x, double rate, double speed, const Wander &w = {})
{
    std::vector<float> y;
    y.reserve(static_cast<std::size_t>(static_cast<double>(x.size()) / speed) + 16);
    double t = 0;
    for (long n = 0; t < static_cast<double>(x.size()); n++) {
        y.push_back(static_cast<float>(at(x, t)));
        double s = static_cast<double>(n) / rate;
        t += speed * (1 + w.wow * std::sin(2 * pi * w.wowHz * s + w.wowPhase) +
                      w.flutter * std::sin(2 * pi * w.flutterHz * s + w.flutterPhase));
    }
    return y;
}

// Wow and flutter of the given depths at rates and phases drawn from noise:
// wow at 0.3-1 Hz, flutter at 5-15 Hz.
Wander wandering(double wow, double flutter, Noise *noise)
{
    Wander w;
    w.wow = wow;
    w.wowHz = 0.3 + 0.7 * noise->uniform();
    w.wowPhase = 2 * pi * noise->uniform();
    w.flutter = flutter;
    w.flutterHz = 5 + 10 * noise->uniform();
    w.flutterPhase = 2 * pi * noise->uniform();
    return w;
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
    // A corner past the Nyquist rate is no corner: the recording has no
    // highs to lose there.
    if (high < 0.45 * rate)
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

// The recording captured at another rate: low-passed below the lower
// Nyquist rate, then read between the samples.
std::vector<float> resampled(const std::vector<float> &x, double rate, double to)
{
    std::vector<float> y = x;
    if (to < rate)
        for (double q : {0.5412, 1.3066})
            filter(&y, lowPass(0.45 * to, rate, q));
    std::vector<float> out;
    double step = rate / to;
    for (double t = 0; t < static_cast<double>(y.size()); t += step)
        out.push_back(static_cast<float>(at(y, t)));
    return out;
}

// Pops: every one to four seconds an impulse that rings down within a
// fraction of a bit cell, 6 to 20 dB over the signal's peak, of either sign.
void clicks(std::vector<float> *x, double rate, Noise *noise)
{
    double top = peak(*x);
    for (double t = 0.5 + 3 * noise->uniform(); t * rate < static_cast<double>(x->size());
         t += 1 + 3 * noise->uniform()) {
        double level = top * std::pow(10, (6 + 14 * noise->uniform()) / 20) * (noise->uniform() < 0.5 ? -1 : 1);
        double ring = 1000 + 7000 * noise->uniform(), fade = (0.05 + 0.45 * noise->uniform()) * 1e-3;
        auto start = static_cast<std::size_t>(t * rate);
        for (std::size_t n = start; n < x->size() && static_cast<double>(n - start) < 5 * fade * rate; n++) {
            double s = static_cast<double>(n - start) / rate;
            (*x)[n] = static_cast<float>((*x)[n] + level * std::exp(-s / fade) * std::cos(2 * pi * ring * s));
        }
    }
}

// A room: the direct sound with a few reflections, each delayed by more
// than a bit cell and 12 to 15 dB under it, the later ones weaker still.
std::vector<float> roomEcho(const std::vector<float> &x, double rate, Noise *noise)
{
    std::vector<float> y = x;
    double gain = std::pow(10, -(12 + 3 * noise->uniform()) / 20);
    int reflections = 1 + static_cast<int>(3 * noise->uniform());
    for (int k = 0; k < reflections; k++) {
        double delay = (1.5 + 20 * noise->uniform()) * 1e-3 * rate;
        for (std::size_t n = 0; n < y.size(); n++)
            y[n] = static_cast<float>(y[n] + gain * at(x, static_cast<double>(n) - delay));
        gain *= 0.5 + 0.3 * noise->uniform();
    }
    return y;
}

// What a capture left out: from each place, so many samples.
struct Gap {
    std::size_t at;
    std::size_t length;
};

std::vector<float> without(const std::vector<float> &x, const std::vector<Gap> &gaps)
{
    std::vector<float> y;
    std::size_t from = 0;
    for (const Gap &g : gaps) {
        if (g.at >= x.size())
            break;
        y.insert(y.end(), x.begin() + static_cast<long>(from), x.begin() + static_cast<long>(g.at));
        from = std::min(x.size(), g.at + g.length);
    }
    y.insert(y.end(), x.begin() + static_cast<long>(from), x.end());
    return y;
}

// A busy capture: every two to six seconds 256 or 512 samples never
// arrive.
std::vector<Gap> lostSamples(std::size_t size, double rate, Noise *noise)
{
    std::vector<Gap> gaps;
    for (double at = (1 + 5 * noise->uniform()) * rate; at < static_cast<double>(size);
         at += (2 + 4 * noise->uniform()) * rate)
        gaps.push_back({static_cast<std::size_t>(at), noise->uniform() < 0.5 ? 256u : 512u});
    return gaps;
}

// An edit that cut 2 to 50 ms out of the recording somewhere in the tape
// (where the signal is) and joined the ends.
std::vector<Gap> skipped(const std::vector<float> &x, double rate, Noise *noise)
{
    std::size_t first = 0, last = x.size();
    while (first < last && std::fabs(x[first]) < 0.01f)
        first++;
    while (last > first && std::fabs(x[last - 1]) < 0.01f)
        last--;
    auto length = static_cast<std::size_t>((2 + 48 * noise->uniform()) * 1e-3 * rate);
    if (last - first <= length)
        return {};
    return {{first + static_cast<std::size_t>(noise->uniform() * static_cast<double>(last - first - length)), length}};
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

// A deck that works as it should: its speed within 1 %, a little wow and
// flutter, the band of a cassette, hum far down, hiss 20 dB under the
// signal.
void workingDeck(std::vector<float> *x, double rate, Noise *noise)
{
    *x = played(*x, rate, 0.99 + 0.02 * noise->uniform(),
                wandering(0.001 + 0.002 * noise->uniform(), 0.0005 + 0.001 * noise->uniform(), noise));
    band(x, rate, 80, 9000);
    hum(x, rate, 35);
    addNoise(x, 20, noise, rate);
    fitFullScale(x, 0.9);
}

// A crinkled tape: short dropouts of 20 to 30 dB, 2 to 6 ms long, three to
// eight a second, at times of their own.
void crinkled(std::vector<float> *x, double rate, Noise *noise)
{
    double t = noise->uniform() * 0.3;
    double end = static_cast<double>(x->size()) / rate;
    while (t < end) {
        double depth = std::pow(10, -(20 + 10 * noise->uniform()) / 20), ms = 2 + 4 * noise->uniform();
        // Down and up again in half a millisecond each.
        double from = t * rate, to = (t + ms * 1e-3) * rate, slope = 0.5e-3 * rate;
        for (auto n = static_cast<std::size_t>(from); n < x->size() && static_cast<double>(n) < to + slope; n++) {
            double k = static_cast<double>(n);
            double w = std::min(1.0, std::min((k - from) / slope, (to + slope - k) / slope));
            (*x)[n] = static_cast<float>((*x)[n] * (1 - (1 - depth) * std::max(0.0, w)));
        }
        t += 1 / (3 + 5 * noise->uniform());
    }
}

// A sound system that drops or repeats one period of its buffer, 10 ms, once
// somewhere in the tape (where the signal is): at 1200 baud that is twelve
// whole cells, so the tones keep their phase.
std::vector<float> blockSlip(const std::vector<float> &x, double rate, Noise *noise)
{
    std::size_t first = 0, last = x.size();
    while (first < last && std::fabs(x[first]) < 0.01f)
        first++;
    while (last > first && std::fabs(x[last - 1]) < 0.01f)
        last--;
    auto length = static_cast<std::size_t>(std::lround(0.010 * rate));
    bool repeat = noise->uniform() < 0.5;
    if (last - first <= 4 * length)
        return x;
    std::size_t at = first + static_cast<std::size_t>(noise->uniform() * static_cast<double>(last - first - 2 * length));
    std::vector<float> y(x.begin(), x.begin() + static_cast<long>(at));
    if (repeat)
        y.insert(y.end(), x.begin() + static_cast<long>(at), x.begin() + static_cast<long>(at + length));
    y.insert(y.end(), x.begin() + static_cast<long>(repeat ? at : at + length), x.end());
    return y;
}

// A playback head that clogs now and then with oxide: for a second or so at
// a time its highs go, down to a corner near 1 kHz, and the level with them,
// then come back as the dirt is carried off.
void cloggingHead(std::vector<float> *x, double rate, Noise *noise)
{
    double t = 0.5 + 2 * noise->uniform(), end = static_cast<double>(x->size()) / rate;
    std::vector<std::pair<double, double>> clogs; // start, length
    while (t < end) {
        double length = 0.4 + 2.5 * noise->uniform();
        clogs.push_back({t, length});
        t += length + 1 + 4 * noise->uniform();
    }
    double depth = 0.6 + 0.4 * noise->uniform();
    Biquad f = lowPass(6000, rate);
    for (std::size_t n = 0; n < x->size(); n++) {
        if (n % 64 == 0) {
            double s = static_cast<double>(n) / rate, clog = 0;
            for (const auto &c : clogs)
                if (s >= c.first && s < c.first + c.second)
                    clog = depth * std::sin(3.14159265358979323846 * (s - c.first) / c.second);
            Biquad g = lowPass(6000 * (1 - clog) + 1000 * clog, rate);
            g.x1 = f.x1;
            g.x2 = f.x2;
            g.y1 = f.y1;
            g.y2 = f.y2;
            f = g;
            f.b0 *= 1 - 0.7 * clog;
            f.b1 *= 1 - 0.7 * clog;
            f.b2 *= 1 - 0.7 * clog;
        }
        (*x)[n] = static_cast<float>(f.step((*x)[n]));
    }
}

// A broadcast copy heard on AM radio: the audio band of a station, a gain
// control that pumps with the signal, slow fading, and the noise of the
// band.
void amRadio(std::vector<float> *x, double rate, Noise *noise)
{
    band(x, rate, 150, 4000);
    double envelope = 0, attack = std::exp(-1 / (0.005 * rate)), release = std::exp(-1 / (0.3 * rate));
    double fadeHz = 0.1 + 0.4 * noise->uniform(), fadePhase = 2 * pi * noise->uniform();
    double target = std::sqrt(power(*x));
    for (std::size_t n = 0; n < x->size(); n++) {
        double v = (*x)[n], a = std::fabs(v);
        envelope = a > envelope ? attack * envelope + (1 - attack) * a : release * envelope + (1 - release) * a;
        double gain = target / std::max(envelope, 0.05 * target);
        double fade = std::pow(10, 4 * std::sin(2 * pi * fadeHz * static_cast<double>(n) / rate + fadePhase) / 20);
        (*x)[n] = static_cast<float>(v * std::min(gain, 4.0) * fade);
    }
    addNoise(x, 22 + 6 * noise->uniform(), noise, rate);
    fitFullScale(x, 0.9);
}

} // namespace

std::vector<DamageKind> damages()
{
    // Readable: the signal is changed but keeps every cell clear of noise,
    // of the next cell's sound and of any break. Noise, wow, a 2400 Hz tone
    // under the ringing of 1200 Hz, dropouts, echo, clicks and cuts may
    // leave a cell that no decoder can read for sure. A tape 20 % fast is
    // near the edge of the speeds read, where a few recordings in a hundred
    // still lose bytes: only trust is judged there.
    return {{"inverted", true},          {"speed 0.80", true},     {"speed 1.20", false},
            {"wow and flutter", false},  {"white noise", false},   {"weak 2400 Hz", false},
            {"band limit", true},        {"playback head", true},  {"mains hum", true},
            {"very low level", true},    {"dropouts", false},      {"DC offset and clipping", true},
            {"cheap capture", true},     {"worn tape", false},     {"one channel dead", true},
            {"noisy stereo", false},     {"all together", false},  {"room echo", false},
            {"clicks", false},           {"lost samples", false, nullptr, false, true},  {"loud noise", false},
            {"skip", false},             {"reversed", false},
            // A good deck at 20 dB; a poor one's recording in the ways
            // it reaches a user, as two channels that are copies of one
            // track, or the same file given twice; two sessions at other
            // levels.
            {"working deck", true, nullptr, true},
            {"copied channels", false},
            {"same file twice", false},
            {"two tapes at two levels", true},
            {"start inside a file", false},
            {"crinkled tape", false},    {"hiss", false},
            {"tempo", false, "sox"},     {"gsm", false, "sox"},    {"amr-nb", false, "sox"},
            {"mp3 32 kbit/s", false, "sox"}, {"opus", false, "opusenc"},
            // A capture that drops or repeats one 10 ms block leaves no trace
            // where it falls between bytes; two such captures, each losing
            // its own. A head that clogs, the other side of the tape heard
            // through, a copy off AM radio; and a stereo capture of a mono
            // track, whose channels are near copies.
            {"10 ms lost or doubled", false, nullptr, false, true},
            {"two captures, 10 ms lost", false, nullptr, false, false, 2},
            {"clogging head", false},
            {"side B bleeding through", false},
            {"AM radio", false},
            {"near-copy channels", false}};
}

std::vector<std::string> degradations(bool readableOnly)
{
    std::vector<std::string> names;
    for (const DamageKind &d : damages())
        if (d.readable || !readableOnly)
            names.push_back(d.name);
    return names;
}

namespace {

// Where the tape starts: a stretch of silence before it, and some after it.
std::vector<float> placed(const std::vector<float> &x, std::size_t before, std::size_t after)
{
    std::vector<float> y(before, 0.0f);
    y.insert(y.end(), x.begin(), x.end());
    y.insert(y.end(), after, 0.0f);
    return y;
}

// Quantised to bits: 8 and 16 round to their steps, 32 is float.
void quantised(std::vector<float> *x, int bits)
{
    if (bits == 32)
        return;
    double steps = bits == 8 ? 127 : 32767;
    for (float &v : *x) {
        double c = v > 1 ? 1 : v < -1 ? -1 : v;
        v = static_cast<float>(std::lround(c * steps) / steps);
    }
}

} // namespace

bool degrade(const std::string &name, unsigned seed, const Audio &in, Audio *out, bool capture)
{
    Noise noise(seed);
    // The capture is drawn first, so that the damage's own draws do not
    // change it.
    static const long captureRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000};
    long captureRate = captureRates[static_cast<int>(9 * noise.uniform())];
    double widthDraw = noise.uniform();
    int captureBits = widthDraw < 0.2 ? 8 : widthDraw < 0.8 ? 16 : 32;
    bool known = false;
    for (const DamageKind &d : damages())
        known = known || d.name == name;
    if (!known)
        return false;

    double rate = static_cast<double>(in.rate);
    std::vector<float> x = in.channels[0];
    out->rate = in.rate;
    out->bits = in.bits == 8 ? 8 : 16;
    out->channels.clear();
    if (name == "inverted") {
        scale(&x, -1);
    } else if (name == "speed 0.80" || name == "speed 1.20") {
        x = played(x, rate, name == "speed 0.80" ? 0.8 : 1.2);
    } else if (name == "wow and flutter") {
        x = played(x, rate, 1, wandering(0.03, 0.02, &noise));
    } else if (name == "white noise") {
        addNoise(&x, 6, &noise, rate);
        fitFullScale(&x, 0.99);
    } else if (name == "loud noise") {
        addNoise(&x, -3 + 4 * noise.uniform(), &noise, rate);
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
        // 8 bits cannot hold it.
        captureBits = captureBits == 8 ? 16 : captureBits;
    } else if (name == "dropouts") {
        dropouts(&x, rate, 20, 10, noise.uniform() * 0.5);
    } else if (name == "DC offset and clipping") {
        clip(&x, 0.3, 0.5);
    } else if (name == "cheap capture") {
        x = capture ? resampled(x, rate, 11025) : x;
        out->rate = capture ? 11025 : in.rate;
        addNoise(&x, 30, &noise);
        fitFullScale(&x, 0.9);
        captureRate = out->rate;
        captureBits = 8;
    } else if (name == "worn tape") {
        x = played(x, rate, 0.96, wandering(0.02, 0.01, &noise));
        band(&x, rate, 300, 2500);
        hum(&x, rate, 10);
        dropouts(&x, rate, 12, 5, noise.uniform() * 0.5);
        addNoise(&x, 15, &noise, rate);
        fitFullScale(&x, 0.9);
    } else if (name == "room echo") {
        x = roomEcho(x, rate, &noise);
        fitFullScale(&x, 0.9);
    } else if (name == "clicks") {
        clicks(&x, rate, &noise);
        fitFullScale(&x, 0.99);
    } else if (name == "reversed") {
        std::reverse(x.begin(), x.end());
    } else if (name == "one channel dead") {
        std::vector<float> dead(x.size());
        for (float &v : dead)
            v = static_cast<float>(0.0003 * noise.normal());
        out->channels = {dead, x};
    } else if (name == "working deck" || name == "two tapes at two levels" || name == "start inside a file" ||
               name == "10 ms lost or doubled" || name == "two captures, 10 ms lost") {
        workingDeck(&x, rate, &noise);
        // A sound system's block is 10 ms at its own rate.
        if (name != "working deck" && name != "two tapes at two levels" && name != "start inside a file")
            captureRate = noise.uniform() < 0.5 ? 44100 : 48000;
    } else if (name == "clogging head") {
        workingDeck(&x, rate, &noise);
        cloggingHead(&x, rate, &noise);
        fitFullScale(&x, 0.9);
    } else if (name == "side B bleeding through") {
        // The other side's track, played backwards, 18 to 28 dB down.
        Audio other = machineRecording(randomTape(seed + 300000), randomPlaying(seed + 300000));
        std::vector<float> y = other.channels[0];
        std::reverse(y.begin(), y.end());
        double gain = std::pow(10, -(18 + 10 * noise.uniform()) / 20);
        double step = static_cast<double>(other.rate) / rate;
        for (std::size_t n = 0; n < x.size(); n++) {
            double t = static_cast<double>(n) * step;
            auto i = static_cast<std::size_t>(t);
            if (i + 1 < y.size())
                x[n] = static_cast<float>(x[n] + gain * y[i]);
        }
        workingDeck(&x, rate, &noise);
    } else if (name == "AM radio") {
        amRadio(&x, rate, &noise);
    } else if (name == "near-copy channels") {
        // One track heard by two channels: the same sound, a few
        // microseconds apart (the head's azimuth), each with the capture's
        // own faint noise.
        workingDeck(&x, rate, &noise);
        std::vector<float> left = x, right = delayed(x, (5 + 35 * noise.uniform()) * 1e-6 * rate);
        addNoise(&left, 45, &noise, rate);
        addNoise(&right, 45, &noise, rate);
        out->channels = {left, right};
    } else if (name == "copied channels" || name == "same file twice") {
        // A worn tape, a little noisier, so that some bytes are in doubt.
        x = played(x, rate, 0.96, wandering(0.02, 0.01, &noise));
        band(&x, rate, 300, 2500);
        hum(&x, rate, 10);
        dropouts(&x, rate, 12, 5, noise.uniform() * 0.5);
        addNoise(&x, 10 + 3 * noise.uniform(), &noise, rate);
        fitFullScale(&x, 0.9);
        if (name == "copied channels")
            out->channels = {x, x};
    } else if (name == "crinkled tape") {
        crinkled(&x, rate, &noise);
    } else if (name == "hiss") {
        addNoise(&x, 5 + 15 * noise.uniform(), &noise, rate);
        fitFullScale(&x, 0.99);
    } else if (name == "tempo" || name == "gsm" || name == "amr-nb" || name == "mp3 32 kbit/s" || name == "opus") {
        long toolRate = out->rate;
        if (!throughTool(name, noise.uniform(), &x, &toolRate))
            return false;
        out->rate = toolRate;
        if (captureRate > toolRate)
            captureRate = toolRate;
    } else if (name == "noisy stereo" || name == "all together") {
        bool all = name == "all together";
        if (all) {
            // Every damage at once, at the worn tape's levels where the two
            // overlap, captured at 11025 Hz in 16 bits (8 bits cannot hold
            // a signal at -50 dBFS), with 2400 Hz 10 dB weaker: on top of
            // the rest, 20 dB leaves it under the noise.
            scale(&x, -1);
            x = played(x, rate, 0.96, wandering(0.02, 0.01, &noise));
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
            addNoise(c, all ? 15 : 10, &noise, rate);
            if (all) {
                *c = resampled(*c, rate, 11025);
                addNoise(c, 30, &noise);
            }
            fitFullScale(c, all ? std::pow(10, -50.0 / 20) : 0.9);
        }
        if (all) {
            out->rate = 11025;
            captureRate = 11025;
            captureBits = 16;
        }
        out->channels = {left, right};
    }
    if (out->channels.empty())
        out->channels = {x};
    if (!capture) {
        captureRate = out->rate;
        captureBits = out->bits;
    }
    auto before = static_cast<std::size_t>((0.05 + 2.5 * noise.uniform()) * static_cast<double>(out->rate));
    auto after = static_cast<std::size_t>(noise.uniform() * static_cast<double>(out->rate));
    std::vector<Gap> gaps;
    for (std::vector<float> &c : out->channels) {
        c = placed(c, before, after);
        if (captureRate != out->rate)
            c = resampled(c, static_cast<double>(out->rate), static_cast<double>(captureRate));
        // The capture loses the same samples of every channel.
        if (gaps.empty() && name == "lost samples")
            gaps = lostSamples(c.size(), static_cast<double>(captureRate), &noise);
        else if (gaps.empty() && name == "skip")
            gaps = skipped(c, static_cast<double>(captureRate), &noise);
        c = without(c, gaps);
        if (name == "10 ms lost or doubled" || name == "two captures, 10 ms lost")
            c = blockSlip(c, static_cast<double>(captureRate), &noise);
        quantised(&c, captureBits);
    }
    out->rate = captureRate;
    out->bits = captureBits;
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
