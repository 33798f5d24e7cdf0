#include "scenario.h"

#include "model/tape.h"
#include "signal/csave.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

bool collect(void *context, const unsigned char *bytes, std::size_t count)
{
    auto *out = static_cast<std::vector<unsigned char> *>(context);
    out->insert(out->end(), bytes, bytes + count);
    return true;
}

Audio render(const std::vector<unsigned char> &tape, const WavSettings &w)
{
    std::vector<unsigned char> wav;
    writeWav(tape.data(), wavStretches(tape.data(), tape.size(), w), w, collect, nullptr, &wav);
    Audio audio;
    if (!audioFromWav(wav, &audio))
        std::abort();
    return audio;
}

} // namespace

Audio recordingOf(const std::vector<unsigned char> &tape, const std::function<void(WavSettings *)> &change)
{
    WavSettings w;
    wavDefaults(&w);
    if (change)
        change(&w);
    return render(tape, w);
}

Audio recordingOf(const std::vector<unsigned char> &tape, const Playing &playing)
{
    if (playing.timing.machine)
        return machineRecording(tape, playing);
    WavSettings w;
    wavDefaults(&w);
    w.rate = playing.rate;
    w.bits = playing.bits;
    w.sine = playing.sine;
    w.leader = playing.leader;
    w.stopBits = playing.stopBits;
    return render(tape, w);
}

std::vector<HeardBlock> decodeChannel(const std::vector<float> &samples, long rate, int channel,
                                          std::size_t chunk)
{
    RecoveryDecoder *d = recoveryStart(rate, channel);
    for (std::size_t at = 0; at < samples.size(); at += chunk)
        recoveryFeed(d, samples.data() + at, std::min(chunk, samples.size() - at));
    return recoveryFinish(d);
}

std::vector<HeardBlock> decode(const Audio &audio, std::vector<Problem> *findings)
{
    return decode(std::vector<Audio>{audio}, findings);
}

std::vector<HeardBlock> decode(const std::vector<Audio> &recordings, std::vector<Problem> *findings)
{
    // As p6rec hears them: each recording through the rescue decoder's one
    // shape, which tells copied channels, and a recording heard before
    // counted once.
    std::vector<std::vector<HeardBlock>> heard;
    for (const Audio &audio : recordings) {
        WavFormat format{};
        format.rate = audio.rate;
        format.channels = static_cast<int>(audio.channels.size());
        void *state = rescueDecoder.start(format, hearBoth);
        const std::vector<float> &left = audio.channels[0];
        const std::vector<float> *right = audio.channels.size() > 1 ? &audio.channels[1] : nullptr;
        for (std::size_t at = 0; at < left.size(); at += 4096) {
            std::size_t n = std::min<std::size_t>(4096, left.size() - at);
            rescueDecoder.feed(state, left.data() + at, right != nullptr ? right->data() + at : nullptr, n);
        }
        DecodedTape out;
        rescueDecoder.finish(state, format, &out);
        if (findings != nullptr) {
            findings->insert(findings->end(), out.problems.begin(), out.problems.end());
            findings->insert(findings->end(), out.notes.begin(), out.notes.end());
        }
        bool again = false;
        for (const std::vector<HeardBlock> &reading : heard)
            again = again || (!out.channels.empty() && sameHearing(reading, out.channels[0]));
        if (!again)
            heard.insert(heard.end(), out.channels.begin(), out.channels.end());
    }
    return mergeRecordings(heard);
}

int trustBand(double trust)
{
    if (trust < recoveryTrusted)
        return 0;
    return trust < 2 * recoveryTrusted ? 1 : trust < 4 * recoveryTrusted ? 2 : 3;
}

const char *trustBandName(int band)
{
    static const char *const names[trustBands] = {"suspect (under 12)", "trusted, 12 to 24", "trusted, 24 to 48",
                                                  "trusted, 48 and more"};
    return names[band];
}

Score score(const std::vector<unsigned char> &truth, const std::vector<HeardBlock> &blocks,
            std::vector<std::size_t> *wrongAt)
{
    std::vector<HeardByte> got;
    for (const HeardBlock &b : blocks)
        got.insert(got.end(), b.bytes.begin(), b.bytes.end());
    Score s{got.size() == truth.size(), true, 0, 0, 0, 0, 0, 0, {}, {}};
    for (std::size_t i = 0; i < got.size(); i++) {
        s.exact = s.exact && got[i].value == truth[i];
        s.trusted = s.trusted && got[i].trust >= recoveryTrusted;
        s.trustedBytes += got[i].trust >= recoveryTrusted;
    }
    // Aligned within a band around the diagonal as wide as the difference
    // in length and some more: cost[i][j - i + band] is the edits that
    // match truth[0, i) with got[0, j). The costs are kept a row at a time,
    // the steps taken for all.
    long n = static_cast<long>(truth.size()), m = static_cast<long>(got.size());
    const long band = std::labs(n - m) + 64, width = 2 * band + 1, inf = 1L << 40;
    enum : unsigned char { none, diagonal, up, left };
    std::vector<unsigned char> step(static_cast<std::size_t>((n + 1) * width), none);
    std::vector<long> row(static_cast<std::size_t>(width), inf), next(static_cast<std::size_t>(width), inf);
    auto slot = [&](long i, long j) { return static_cast<std::size_t>(j - i + band); };
    auto trustedAt = [&](long j) {
        return j < 0 || j >= m || got[static_cast<std::size_t>(j)].trust >= recoveryTrusted;
    };
    auto inBand = [&](long i, long j) { return j >= 0 && j <= m && std::labs(j - i) <= band; };
    row[slot(0, 0)] = 0;
    for (long i = 0; i <= n; i++) {
        std::fill(next.begin(), next.end(), inf);
        for (long j = std::max(0L, i - band); j <= std::min(m, i + band); j++) {
            long here = row[slot(i, j)];
            if (here >= inf)
                continue;
            // Within the row first, so that a cell is complete before it is
            // passed on.
            if (j < m && inBand(i, j + 1) && here + 4 < row[slot(i, j + 1)]) {
                row[slot(i, j + 1)] = here + 4;
                step[static_cast<std::size_t>(i * width) + slot(i, j + 1)] = left;
            }
            // Of the alignments with the fewest edits, the one that puts a
            // lost byte beside a byte in doubt, if there is one: a loss
            // the decoder said something of.
            long lose = here + 4 + (trustedAt(j - 1) && trustedAt(j) ? 1 : 0);
            if (i < n && inBand(i + 1, j) && lose < next[slot(i + 1, j)]) {
                next[slot(i + 1, j)] = lose;
                step[static_cast<std::size_t>((i + 1) * width) + slot(i + 1, j)] = up;
            }
            if (i < n && j < m) {
                long cost = here + 4 * (truth[static_cast<std::size_t>(i)] != got[static_cast<std::size_t>(j)].value);
                if (cost < next[slot(i + 1, j + 1)]) {
                    next[slot(i + 1, j + 1)] = cost;
                    step[static_cast<std::size_t>((i + 1) * width) + slot(i + 1, j + 1)] = diagonal;
                }
            }
        }
        std::swap(row, next);
    }
    long i = n, j = m;
    while (i > 0 || j > 0) {
        unsigned char taken = step[static_cast<std::size_t>(i * width) + slot(i, j)];
        if (taken == diagonal) {
            const HeardByte &byte = got[static_cast<std::size_t>(j - 1)];
            bool same = truth[static_cast<std::size_t>(i - 1)] == byte.value;
            bool trusted = byte.trust >= recoveryTrusted;
            int band = trustBand(byte.trust);
            s.bytes[band]++;
            s.wrong[band] += !same;
            if (byte.lost && !trusted) {
                s.lost++;
            } else if (same) {
                s.correct++;
                s.flaggedCorrect += !trusted;
            } else {
                s.wrongUnflagged += trusted;
                s.wrongFlagged += !trusted;
                if (trusted && wrongAt != nullptr)
                    wrongAt->push_back(static_cast<std::size_t>(j - 1));
            }
            i--;
            j--;
        } else if (taken == up) {
            // A byte lost: nothing was claimed for it, but where the bytes
            // on both sides are trusted, nothing said it was gone, and every
            // byte after it stands one place off.
            bool beforeTrusted = j > 0 && got[static_cast<std::size_t>(j - 1)].trust >= recoveryTrusted;
            bool afterTrusted = j < m && got[static_cast<std::size_t>(j)].trust >= recoveryTrusted;
            bool runEnds = i == 1 || step[static_cast<std::size_t>((i - 1) * width) + slot(i - 1, j)] != up;
            // Zeros past the ten that end a load are no part of it.
            long zerosFrom = i - 1, zerosTo = i - 1;
            while (zerosFrom > 0 && truth[static_cast<std::size_t>(zerosFrom - 1)] == 0)
                zerosFrom--;
            while (zerosTo + 1 < n && truth[static_cast<std::size_t>(zerosTo + 1)] == 0)
                zerosTo++;
            bool pastEndRun = truth[static_cast<std::size_t>(i - 1)] == 0 && zerosTo - zerosFrom + 1 > 10;
            s.lost += !pastEndRun;
            if (beforeTrusted && afterTrusted && runEnds && !pastEndRun) {
                s.wrongUnflagged++;
                s.bytes[trustBand(got[static_cast<std::size_t>(j)].trust)]++;
                s.wrong[trustBand(got[static_cast<std::size_t>(j)].trust)]++;
                if (wrongAt != nullptr)
                    wrongAt->push_back(static_cast<std::size_t>(j));
            }
            i--;
        } else {
            // A zero more in a run of more than ten: still past the ten that
            // end a load.
            long zerosFrom = i, zerosTo = i - 1;
            while (zerosFrom > 0 && truth[static_cast<std::size_t>(zerosFrom - 1)] == 0)
                zerosFrom--;
            while (zerosTo + 1 < n && truth[static_cast<std::size_t>(zerosTo + 1)] == 0)
                zerosTo++;
            if (got[static_cast<std::size_t>(j - 1)].value == 0 && zerosTo - zerosFrom + 1 > 10) {
                j--;
                continue;
            }
            bool trusted = got[static_cast<std::size_t>(j - 1)].trust >= recoveryTrusted;
            int band = trustBand(got[static_cast<std::size_t>(j - 1)].trust);
            s.bytes[band]++;
            s.wrong[band]++;
            s.wrongUnflagged += trusted;
            s.wrongFlagged += !trusted;
            if (trusted && wrongAt != nullptr)
                wrongAt->push_back(static_cast<std::size_t>(j - 1));
            j--;
        }
    }
    return s;
}

Playing playingFor(const std::string &damage, unsigned seed)
{
    Playing playing = randomPlaying(seed);
    // At 11025 Hz a square wave's folded harmonics stand near the tones; a
    // tape that loses its highs leaves them louder than 2400 Hz, and then
    // nothing can read it: such a tape is played as a sine.
    if ((damage == "weak 2400 Hz" || damage == "all together") && playing.rate == 11025)
        playing.sine = true;
    return playing;
}

void addScore(Reliability *r, const Score &s)
{
    for (int b = 0; b < trustBands; b++) {
        r->bytes[b] += s.bytes[b];
        r->wrong[b] += s.wrong[b];
    }
}

void addTable(Reliability *r, const Reliability &more)
{
    for (int b = 0; b < trustBands; b++) {
        r->bytes[b] += more.bytes[b];
        r->wrong[b] += more.wrong[b];
    }
}

std::string reliabilityTable(const Reliability &r)
{
    std::string text = "| trust | bytes | wrong | right |\n|---|---|---|---|\n";
    for (int b = 0; b < trustBands; b++) {
        char row[200];
        double right = r.bytes[b] > 0 ? 100.0 * static_cast<double>(r.bytes[b] - r.wrong[b]) / static_cast<double>(r.bytes[b]) : 0;
        std::snprintf(row, sizeof row, "| %s | %ld | %ld | %.1f %% |\n", trustBandName(b), r.bytes[b], r.wrong[b], right);
        text += row;
    }
    return text;
}

namespace {

// Seconds from the start of a recording that p6wav's library makes of tape
// to where the data of its first file begins, and how long they play.
void firstData(const std::vector<unsigned char> &tape, const Playing &playing, double *at, double *length)
{
    if (playing.timing.machine) {
        std::vector<double> times;
        machineRecording(tape, playing, &times);
        std::vector<TapeFile> files = splitTape(tape.data(), tape.size());
        *at = times[files[0].data];
        *length = times[files[0].next - 1] + 12 / 1200.0 - *at;
        return;
    }
    WavSettings w;
    wavDefaults(&w);
    w.leader = playing.leader;
    w.stopBits = playing.stopBits;
    std::vector<TapeStretch> stretches = wavStretches(tape.data(), tape.size(), w);
    double byte = (1 + 8 + playing.stopBits) / 1200.0, t = 0;
    for (const TapeStretch &piece : stretches) {
        t += (piece.silenceMs + piece.carrierMs) / 1000.0;
        if (piece.offset > 0) {
            *at = t;
            *length = static_cast<double>(piece.size) * byte;
            return;
        }
        t += static_cast<double>(piece.size) * byte + piece.afterMs / 1000.0;
    }
    *at = *length = 0;
}

} // namespace

bool recordingsFor(const std::string &damage, unsigned seed, Recordings *out)
{
    std::vector<unsigned char> tape = randomTape(seed);
    Playing playing = playingFor(damage, seed);
    Audio played = recordingOf(tape, playing);
    out->truth = tape;
    if (damage == "two tapes at two levels") {
        // Two sessions: another tape after two seconds of silence, 6 to 11
        // dB quieter or louder.
        std::vector<unsigned char> second = randomTape(seed + 100000);
        Audio other = recordingOf(second, playingFor(damage, seed + 100000));
        double db = 6 + 5 * static_cast<double>((seed * 2654435761u) % 1000) / 1000;
        double gain = std::pow(10, (seed % 2 == 0 ? -db : db) / 20);
        std::vector<float> &x = played.channels[0];
        x.insert(x.end(), static_cast<std::size_t>(2 * played.rate), 0.0f);
        // At the first one's rate, as one deck and one capture hear both.
        double step = static_cast<double>(other.rate) / static_cast<double>(played.rate);
        const std::vector<float> &y = other.channels[0];
        for (double t = 0; t < static_cast<double>(y.size()) - 1; t += step) {
            auto i = static_cast<std::size_t>(t);
            double f = t - static_cast<double>(i);
            x.push_back(static_cast<float>(gain * (y[i] + f * (y[i + 1] - y[i]))));
        }
        out->truth.insert(out->truth.end(), second.begin(), second.end());
    } else if (damage == "start inside a file") {
        // The start of the cassette was not recorded: the recording begins
        // inside the first file's data, and the files after it are whole.
        if (splitTape(tape.data(), tape.size()).size() < 2) {
            std::vector<unsigned char> more = randomTape(seed + 200000);
            tape.insert(tape.end(), more.begin(), more.end());
            played = recordingOf(tape, playing);
        }
        std::vector<TapeFile> files = splitTape(tape.data(), tape.size());
        double at = 0, length = 0;
        firstData(tape, playing, &at, &length);
        double cut = at + (0.1 + 0.8 * static_cast<double>((seed * 40503u) % 1000) / 1000) * length;
        std::vector<float> &x = played.channels[0];
        x.erase(x.begin(), x.begin() + static_cast<long>(cut * static_cast<double>(played.rate)));
        out->truth.assign(tape.begin() + static_cast<long>(files[1].header), tape.end());
    }
    Audio damaged;
    if (!degrade(damage, seed, played, &damaged))
        return false;
    out->audio = {damaged};
    if (damage == "same file twice")
        out->audio.push_back(damaged);
    // A second capture of the same playing, which loses a block of its own.
    if (damage == "two captures, 10 ms lost") {
        if (!degrade(damage, seed + 7919, played, &damaged))
            return false;
        out->audio.push_back(damaged);
    }
    return true;
}

Score scenario(const std::string &damage, unsigned seed)
{
    Recordings r;
    if (!recordingsFor(damage, seed, &r))
        std::abort();
    return score(r.truth, decode(r.audio));
}
