/*
 * Turns the places and lengths of decoded bytes into figures of tape quality, first for one block,
 * then for a range of bytes that may cross blocks. The range is counted over all blocks laid end
 * to end, and its figures are drawn from those already stored in each block, so blocks must be
 * measured first.
 */
#include "rescue/measure.h"

#include <algorithm>
#include <cmath>

void measureBlock(HeardBlock *block, const std::vector<Measured> &bytes, double r, double cell,
                  const BlockStats &stats)
{
    HeardBlock &b = *block;
    // Speed from the cells between clear bytes, from start bit to start
    // bit; wow and flutter from how the cells change: what a quarter
    // second's mean follows is wow, the rest flutter.
    double mean = 0, cells = 0, took = 0;
    for (std::size_t k = 0; k < bytes.size(); k++) {
        const Measured &m = bytes[k];
        mean += m.cell;
        if (k > 0 && m.trust >= recoveryTrusted && bytes[k - 1].trust >= recoveryTrusted) {
            // Rounding to whole cells keeps jitter out of the count: at r 48000 and cell 40, a gap
            // of 470 samples is 11.75 cells, counts as 12, and gives a speed of about 1.02.
            cells += std::round((m.start - bytes[k - 1].start) / cell);
            took += m.start - bytes[k - 1].start;
        }
    }
    // The bytes must not be empty, as their number divides here.
    mean /= static_cast<double>(bytes.size());
    b.speed = cells > 0 && took > 0 ? r * cells / (1200 * took) : r / (1200 * mean);
    std::size_t count = bytes.size();
    std::size_t span = std::max<std::size_t>(1, static_cast<std::size_t>(0.25 / (12 * mean / r)));
    std::vector<double> smooth(count);
    for (std::size_t i = 0; i < count; i++) {
        std::size_t from = i > span / 2 ? i - span / 2 : 0, to = std::min(count, i + span / 2 + 1);
        double s = 0;
        for (std::size_t k = from; k < to; k++)
            s += bytes[k].cell;
        smooth[i] = s / static_cast<double>(to - from);
    }
    std::vector<double> slow, fast;
    for (std::size_t i = 0; i < count; i++) {
        slow.push_back(std::fabs(smooth[i] / mean - 1));
        fast.push_back(std::fabs(bytes[i].cell / smooth[i] - 1));
    }
    auto high = [](std::vector<double> v) {
        if (v.empty())
            return 0.0;
        std::sort(v.begin(), v.end());
        // The 95th percentile, in percent, so that a few stray bytes don't set the figure; up to
        // 20 values it is the largest.
        return v[v.size() * 95 / 100] * 100;
    };
    b.wow = high(slow);
    b.flutter = high(fast);
    b.snrDb = stats.snrNoise > 0 ? 10 * std::log10(stats.snrSignal / stats.snrNoise) : 99;
    double p = stats.polarityCount > 0 ? stats.polaritySum / stats.polarityCount : 0;
    b.polarity = p > 0.7 ? 1 : p < -0.7 ? -1 : 0;
}

RecoveredSpan measureSpan(const std::vector<HeardBlock> &blocks, std::size_t from, std::size_t to)
{
    RecoveredSpan span{0, 0, 0, 0, 0, 1e9, 2, -2};
    double weight = 0;
    std::size_t offset = 0;
    bool first = true;
    for (const HeardBlock &b : blocks) {
        std::size_t begin = offset, end = offset + b.bytes.size();
        offset = end;
        if (end <= from || begin >= to)
            continue;
        // Only the first block reached can begin before the range, so from - begin can't go below
        // zero.
        if (first)
            span.start = b.bytes[from - begin].seconds;
        first = false;
        std::size_t last = std::min(to, end) - 1 - begin;
        span.end = b.bytes[last].seconds + 12 / (1200 * b.speed);
        double n = static_cast<double>(b.bytes.size());
        // Weighted by the block's whole length, even where the range takes only part of it.
        span.speed += b.speed * n;
        weight += n;
        span.wow = std::max(span.wow, b.wow);
        span.flutter = std::max(span.flutter, b.flutter);
        span.snrDb = std::min(span.snrDb, b.snrDb);
        // 2 means no block yet; once blocks disagree it stays 0, as the channel below stays -1.
        span.polarity = span.polarity == 2 || span.polarity == b.polarity ? b.polarity : 0;
        span.channel = span.channel == -2 || span.channel == b.channel ? b.channel : -1;
    }
    span.speed = weight > 0 ? span.speed / weight : 1;
    if (span.polarity == 2)
        span.polarity = 0;
    if (span.channel == -2)
        span.channel = -1;
    return span;
}
