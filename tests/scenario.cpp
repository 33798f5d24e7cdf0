#include "scenario.h"

#include "signal/csave.h"

#include <algorithm>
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

std::vector<HeardBlock> decode(const Audio &audio)
{
    std::vector<std::vector<HeardBlock>> heard;
    for (std::size_t c = 0; c < audio.channels.size(); c++)
        heard.push_back(decodeChannel(audio.channels[c], audio.rate, static_cast<int>(c)));
    return mergeRecordings(heard);
}

Score score(const std::vector<unsigned char> &truth, const std::vector<HeardBlock> &blocks,
            std::vector<std::size_t> *wrongAt)
{
    std::vector<HeardByte> got;
    for (const HeardBlock &b : blocks)
        got.insert(got.end(), b.bytes.begin(), b.bytes.end());
    Score s{got.size() == truth.size(), true, 0, 0, 0, 0};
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
            if (j < m && inBand(i, j + 1) && here + 1 < row[slot(i, j + 1)]) {
                row[slot(i, j + 1)] = here + 1;
                step[static_cast<std::size_t>(i * width) + slot(i, j + 1)] = left;
            }
            if (i < n && inBand(i + 1, j) && here + 1 < next[slot(i + 1, j)]) {
                next[slot(i + 1, j)] = here + 1;
                step[static_cast<std::size_t>((i + 1) * width) + slot(i + 1, j)] = up;
            }
            if (i < n && j < m) {
                long cost = here + (truth[static_cast<std::size_t>(i)] != got[static_cast<std::size_t>(j)].value);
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
            bool same = truth[static_cast<std::size_t>(i - 1)] == got[static_cast<std::size_t>(j - 1)].value;
            bool trusted = got[static_cast<std::size_t>(j - 1)].trust >= recoveryTrusted;
            if (same) {
                s.correct++;
                s.flaggedCorrect += !trusted;
            } else {
                s.wrongUnflagged += trusted;
                if (trusted && wrongAt != nullptr)
                    wrongAt->push_back(static_cast<std::size_t>(j - 1));
            }
            i--;
            j--;
        } else if (taken == up) {
            i--; // a byte lost: nothing was claimed for it
        } else {
            bool trusted = got[static_cast<std::size_t>(j - 1)].trust >= recoveryTrusted;
            s.wrongUnflagged += trusted;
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

Score scenario(const std::string &damage, unsigned seed)
{
    std::vector<unsigned char> tape = randomTape(seed);
    Audio damaged;
    if (!degrade(damage, seed, recordingOf(tape, playingFor(damage, seed)), &damaged))
        std::abort();
    return score(tape, decode(damaged));
}
