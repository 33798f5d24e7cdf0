// Several recordings of one tape put together: blocks matched by their
// content and their place, bytes aligned, and each byte taken from the
// reading that is surest of it.
#include "rescue/recover.h"

#include "model/tape.h"
#include "rescue/structure.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Aligns the bytes of two readings of a block by the fewest edits, within a
// band around the diagonal wide enough for the bytes one of them lost or
// gained. Gives pairs of indices, -1 where one reading has no byte; empty
// when they do not fit in the band.
std::vector<std::pair<long, long>> align(const HeardBlock &a, const HeardBlock &b)
{
    std::size_t n = a.bytes.size(), m = b.bytes.size();
    std::vector<std::pair<long, long>> path;
    long band = static_cast<long>(std::max(n, m) - std::min(n, m)) + 16;
    const int inf = 1 << 29;
    std::size_t width = static_cast<std::size_t>(2 * band + 1);
    std::vector<int> cost((n + 1) * width, inf);
    auto inside = [&](std::size_t i, std::size_t j) {
        long k = static_cast<long>(j) - static_cast<long>(i);
        return k >= -band && k <= band;
    };
    auto at = [&](std::size_t i, std::size_t j) -> int & {
        return cost[i * width + static_cast<std::size_t>(static_cast<long>(j) - static_cast<long>(i) + band)];
    };
    auto differ = [&](std::size_t i, std::size_t j) { return a.bytes[i].value != b.bytes[j].value ? 1 : 0; };
    at(0, 0) = 0;
    for (std::size_t i = 0; i <= n; i++) {
        for (std::size_t j = i > static_cast<std::size_t>(band) ? i - static_cast<std::size_t>(band) : 0;
             j <= m && inside(i, j); j++) {
            int here = at(i, j);
            if (here >= inf)
                continue;
            if (i < n && inside(i + 1, j))
                at(i + 1, j) = std::min(at(i + 1, j), here + 1);
            if (j < m && inside(i, j + 1))
                at(i, j + 1) = std::min(at(i, j + 1), here + 1);
            if (i < n && j < m)
                at(i + 1, j + 1) = std::min(at(i + 1, j + 1), here + differ(i, j));
        }
    }
    if (!inside(n, m) || at(n, m) >= inf)
        return path;
    std::size_t i = n, j = m;
    while (i > 0 || j > 0) {
        int here = at(i, j);
        if (i > 0 && j > 0 && at(i - 1, j - 1) + differ(i - 1, j - 1) == here) {
            path.push_back({static_cast<long>(--i), static_cast<long>(--j)});
        } else if (i > 0 && inside(i - 1, j) && at(i - 1, j) + 1 == here) {
            path.push_back({static_cast<long>(--i), -1});
        } else {
            path.push_back({-1, static_cast<long>(--j)});
        }
    }
    std::reverse(path.begin(), path.end());
    return path;
}

// The share of two blocks' bytes that the alignment pairs with an equal one.
double likeness(const HeardBlock &a, const HeardBlock &b)
{
    std::size_t longest = std::max(a.bytes.size(), b.bytes.size());
    if (longest == 0)
        return 0;
    std::size_t same = 0;
    for (const auto &p : align(a, b))
        same += p.first >= 0 && p.second >= 0 &&
                a.bytes[static_cast<std::size_t>(p.first)].value == b.bytes[static_cast<std::size_t>(p.second)].value;
    return static_cast<double>(same) / static_cast<double>(longest);
}

// How much of a block can be trusted, for choosing between two.
double sureness(const HeardBlock &block)
{
    double sum = 0;
    for (const HeardByte &byte : block.bytes)
        sum += std::min(static_cast<double>(byte.trust), 2 * recoveryTrusted);
    return sum;
}

// One byte from two readings of it. Where they differ, the surer stands,
// as sure as it is surer than the other. Where they agree and both found it
// in its place, the evidence of each bit adds up, as two hearings of it
// do; a reading whose framing is in doubt says nothing about the bits.
HeardByte choose(const HeardByte &a, const HeardByte &b)
{
    if (a.value != b.value) {
        HeardByte surer = a.trust >= b.trust ? a : b;
        surer.trust = std::fabs(std::max(a.trust, 0.0f) - std::max(b.trust, 0.0f));
        return surer;
    }
    bool useA = a.framing >= recoveryTrusted / 2, useB = b.framing >= recoveryTrusted / 2;
    if (useA != useB)
        return useA ? a : b;
    if (!useA)
        return a.trust >= b.trust ? a : b;
    HeardByte both = a;
    both.framing = a.framing + b.framing;
    both.trust = both.framing;
    for (int i = 0; i < 8; i++) {
        both.bits[i] = a.bits[i] + b.bits[i];
        both.trust = std::min(both.trust, std::fabs(both.bits[i]));
    }
    // The readings' own doubts about their places stay.
    both.trust = std::min(both.trust, a.trust + b.trust);
    return both;
}

// Takes each byte of a block from the surer of two readings, aligned.
// A byte whose sound was clear, its framing and every bit, whatever else
// put it in doubt.
bool heardClearly(const HeardByte &byte)
{
    if (byte.lost || byte.framing < recoveryTrusted)
        return false;
    for (float bit : byte.bits)
        if (std::fabs(bit) < recoveryTrusted)
            return false;
    return true;
}

HeardBlock combine(const HeardBlock &a, const HeardBlock &b)
{
    std::vector<std::pair<long, long>> path = align(a, b);
    if (path.empty())
        return sureness(a) >= sureness(b) ? a : b;
    HeardBlock out = a.snrDb >= b.snrDb ? a : b;
    out.bytes.clear();
    if (a.channel != b.channel)
        out.channel = -1;
    if (a.polarity != b.polarity)
        out.polarity = 0;
    std::vector<std::size_t> lastLone;
    // Whether the other reading heard the bytes on both sides of path[k]
    // surely, each in its place: then nothing was lost between them.
    auto closedAround = [&](std::size_t k) {
        const bool inA = path[k].first >= 0;
        const HeardBlock &other = inA ? b : a;
        auto otherAt = [&](std::size_t q) { return inA ? path[q].second : path[q].first; };
        long before = -1, after = -1;
        for (std::size_t q = k; q-- > 0 && before < 0;)
            before = otherAt(q);
        for (std::size_t q = k + 1; q < path.size() && after < 0; q++)
            after = otherAt(q);
        if (before < 0 || after < 0)
            return false;
        const HeardByte &x = other.bytes[static_cast<std::size_t>(before)];
        const HeardByte &y = other.bytes[static_cast<std::size_t>(after)];
        return x.trust >= recoveryTrusted && y.trust >= recoveryTrusted && !x.lost && !y.lost;
    };
    for (std::size_t k = 0; k < path.size(); k++) {
        const auto &p = path[k];
        if (p.first >= 0 && p.second >= 0) {
            out.bytes.push_back(choose(a.bytes[static_cast<std::size_t>(p.first)], b.bytes[static_cast<std::size_t>(p.second)]));
        } else {
            // A byte only one reading has: the other may have lost it, or
            // this one may have made it up. One that its own reading
            // doubts, where the other heard its neighbours side by side,
            // was made up.
            HeardByte lone = p.first >= 0 ? a.bytes[static_cast<std::size_t>(p.first)]
                                              : b.bytes[static_cast<std::size_t>(p.second)];
            // (Doubt that its reading put on all its bytes, as on a
            // recording edited throughout, is no sign of that: a byte heard
            // clearly, bit by bit, was on the tape.)
            if (lone.trust < recoveryTrusted && closedAround(k) && !heardClearly(lone))
                continue;
            lone.trust = std::min(lone.trust, static_cast<float>(recoveryTrusted / 2));
            out.bytes.push_back(lone);
            lastLone.push_back(out.bytes.size() - 1);
        }
    }
    // What only one reading heard past the end of a header or of a file's
    // end run is the carrier after it.
    std::vector<unsigned char> values;
    for (const HeardByte &byte : out.bytes)
        values.push_back(byte.value);
    auto ended = [&](std::size_t size) {
        if (size == static_cast<std::size_t>(tapeHeaderLength))
            return isTapeMark(values.data(), size);
        return endsWithEndRun(values.data(), size);
    };
    while (!lastLone.empty() && lastLone.back() + 1 == out.bytes.size() && ended(out.bytes.size() - 1)) {
        out.bytes.pop_back();
        lastLone.pop_back();
    }
    return out;
}

} // namespace

void doubtLoneBytes(std::vector<HeardBlock> *blocks)
{
    // A byte among doubtful ones on both sides most likely stands where
    // the reading had lost its place: its clarity is chance.
    for (HeardBlock &block : *blocks) {
        std::vector<HeardByte> &b = block.bytes;
        std::vector<bool> sure(b.size());
        for (std::size_t i = 0; i < b.size(); i++)
            sure[i] = b[i].trust >= recoveryTrusted;
        for (std::size_t i = 0; i < b.size(); i++) {
            bool before = i == 0 || sure[i - 1], after = i + 1 == b.size() || sure[i + 1];
            if (sure[i] && !before && !after)
                b[i].trust = static_cast<float>(recoveryTrusted / 2);
        }
    }
}

namespace {

// Where the tape's times in recording a lie in recording b: a line, as two
// passes of one tape on decks a little apart in speed run apart more and
// more (a per cent over a minute is half a second). Taken from the blocks
// that read alike, as the line most of them agree on. False when no block
// of one is like one of the other.
struct TimeMap {
    double offset, scale; // time in b = offset + scale * time in a

    double operator()(double t) const { return offset + scale * t; }
};

bool timeMap(const std::vector<HeardBlock> &a, const std::vector<HeardBlock> &b, TimeMap *map)
{
    struct Pair {
        double x, y, weight;
    };
    std::vector<Pair> pairs;
    for (const HeardBlock &x : a)
        for (const HeardBlock &y : b) {
            double n = static_cast<double>(x.bytes.size()), m = static_cast<double>(y.bytes.size());
            if (std::fabs(n - m) <= 0.1 * std::max(n, m) + 2 && likeness(x, y) > 0.5) {
                // Both ends of a long block tell the line; a header, once.
                pairs.push_back({x.start, y.start, 1});
                if (n > 64)
                    pairs.push_back({x.end, y.end, 1});
            }
        }
    if (pairs.empty())
        return false;
    auto fits = [&](const TimeMap &m) {
        double near = 0;
        for (const Pair &p : pairs)
            near += std::fabs(m(p.x) - p.y) < 0.05 ? p.weight : 0;
        return near;
    };
    // Every line through two pairs, and every offset alone; the one most
    // pairs lie near, the smallest drift among equals.
    TimeMap best{pairs[0].y - pairs[0].x, 1};
    double most = -1;
    auto consider = [&](const TimeMap &m) {
        if (m.scale < 0.9 || m.scale > 1.1)
            return;
        double near = fits(m);
        if (near > most + 1e-9 || (near > most - 1e-9 && std::fabs(m.scale - 1) < std::fabs(best.scale - 1))) {
            most = near;
            best = m;
        }
    };
    for (std::size_t i = 0; i < pairs.size(); i++) {
        consider({pairs[i].y - pairs[i].x, 1});
        for (std::size_t j = i + 1; j < pairs.size(); j++)
            if (std::fabs(pairs[j].x - pairs[i].x) > 1) {
                double scale = (pairs[j].y - pairs[i].y) / (pairs[j].x - pairs[i].x);
                consider({pairs[i].y - scale * pairs[i].x, scale});
            }
    }
    *map = best;
    return true;
}

// How much of the shorter of two blocks the other covers in time, the
// first's times mapped into the second's recording.
double overlap(const HeardBlock &x, const HeardBlock &y, const TimeMap &map)
{
    double from = std::max(map(x.start), y.start), to = std::min(map(x.end), y.end);
    double shorter = std::min(map(x.end) - map(x.start), y.end - y.start);
    return shorter > 0 ? std::max(0.0, to - from) / shorter : 0;
}

// Near a byte in doubt, what made it so is nearest: a margin barely clear,
// as the recording's calibration leaves it, is not enough there. Weighed
// once the readings are put together, so that it takes no reading's place.
void doubtNearDoubt(std::vector<HeardBlock> *blocks)
{
    const std::size_t reach = 3;
    // Until it holds: a byte put in doubt puts its barely clear neighbours
    // in doubt too.
    for (int round = 0; round < 4; round++) {
        bool changed = false;
        for (HeardBlock &b : *blocks) {
            std::vector<bool> weak(b.bytes.size());
            for (std::size_t k = 0; k < b.bytes.size(); k++)
                weak[k] = b.bytes[k].trust < recoveryTrusted;
            bool weighCalibration = !b.calibrations.empty() && b.calibration < 0.5;
            for (std::size_t k = 0; k < b.bytes.size(); k++) {
                if (weak[k] || b.bytes[k].trust >= 1.5 * recoveryTrusted)
                    continue;
                bool near = false;
                // And where a codec made the known cells read wrong, among
                // bytes only barely clear, what made them so has touched
                // this one as well: the second least trusted around it.
                float least = HUGE_VALF, second = HUGE_VALF;
                int around = 0;
                for (std::size_t j = k >= reach ? k - reach : 0; j <= k + reach && j < b.bytes.size(); j++)
                    if (j != k) {
                        near = near || weak[j];
                        float t = b.bytes[j].trust;
                        if (t < least) {
                            second = least;
                            least = t;
                        } else if (t < second) {
                            second = t;
                        }
                        around++;
                    }
                bool barely = weighCalibration && around >= 4 && second < 2 * recoveryTrusted;
                if (near || barely) {
                    b.bytes[k].trust = static_cast<float>(recoveryTrusted / 2);
                    changed = true;
                }
            }
        }
        if (!changed)
            break;
    }
}

} // namespace

bool sameTape(const std::vector<HeardBlock> &a, const std::vector<HeardBlock> &b)
{
    // Every header's mark is alike, and so is p6tape's loader for short
    // code: a tape is told by its names and by data that reads alike.
    auto nameDiffers = [](const HeardBlock &x, const HeardBlock &y) {
        int differ = 0;
        for (int k = tapeMarkLength; k < tapeHeaderLength; k++) {
            const HeardByte &p = x.bytes[static_cast<std::size_t>(k)], &q = y.bytes[static_cast<std::size_t>(k)];
            differ += p.value != q.value && p.trust >= recoveryTrusted && q.trust >= recoveryTrusted;
        }
        return differ >= 3;
    };
    bool alike = false, headers = false, named = false;
    for (const HeardBlock &x : a)
        for (const HeardBlock &y : b) {
            if (looksLikeHeader(x) && looksLikeHeader(y) &&
                x.bytes.size() >= static_cast<std::size_t>(tapeHeaderLength) &&
                y.bytes.size() >= static_cast<std::size_t>(tapeHeaderLength)) {
                headers = true;
                named = named || !nameDiffers(x, y);
            }
            if (!looksLikeHeader(x) && !looksLikeHeader(y) && likeness(x, y) > 0.5)
                alike = true;
        }
    return alike && (named || !headers);
}

bool sameHearing(const std::vector<HeardBlock> &a, const std::vector<HeardBlock> &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); i++) {
        if (a[i].bytes.size() != b[i].bytes.size())
            return false;
        for (std::size_t k = 0; k < a[i].bytes.size(); k++) {
            const HeardByte &x = a[i].bytes[k], &y = b[i].bytes[k];
            if (x.value != y.value || std::fabs(x.trust - y.trust) > 1e-3f * (1 + std::fabs(x.trust)))
                return false;
            for (int bit = 0; bit < 8; bit++)
                if (std::fabs(x.bits[bit] - y.bits[bit]) > 1e-3f * (1 + std::fabs(x.bits[bit])))
                    return false;
        }
    }
    return true;
}

std::vector<HeardBlock> mergeRecordings(const std::vector<std::vector<HeardBlock>> &recordings)
{
    std::vector<HeardBlock> merged;
    for (const std::vector<HeardBlock> &recording : recordings) {
        if (merged.empty()) {
            merged = recording;
            continue;
        }
        // The same tape lies at the same places on both recordings, once
        // one is moved by the offset between them: blocks that overlap are
        // two readings of one, and one that a recording lacks is taken
        // from the other.
        TimeMap map{0, 1};
        if (!timeMap(merged, recording, &map))
            map = {0, 1};
        std::vector<HeardBlock> next;
        std::size_t i = 0, j = 0;
        const std::size_t a = merged.size(), b = recording.size();
        while (i < a || j < b) {
            if (i < a && j < b && overlap(merged[i], recording[j], map) > 0.5) {
                next.push_back(combine(merged[i++], recording[j++]));
            } else if (j >= b || (i < a && map(merged[i].start) <= recording[j].start)) {
                next.push_back(merged[i++]);
            } else {
                next.push_back(recording[j++]);
            }
        }
        merged = next;
    }
    doubtByStructure(&merged);
    doubtLoneBytes(&merged);
    doubtNearDoubt(&merged);
    // What is said trusted clears the margin by two nats more: a codec's
    // smear was measured to leave a data cell wrong at 12.7 nats where every
    // known cell around it bore out its margin.
    for (HeardBlock &b : merged)
        for (HeardByte &byte : b.bytes)
            if (byte.trust >= recoveryTrusted && byte.trust < recoveryTrusted + 2)
                byte.trust = static_cast<float>(recoveryTrusted / 2);
    // What was put in doubt since may leave a byte alone among doubtful ones.
    doubtLoneBytes(&merged);
    return merged;
}
