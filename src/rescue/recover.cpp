#include "rescue/recover.h"

#include "model/problems.h"
#include "model/tape.h"
#include "rescue/edits.h"
#include "rescue/filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

std::vector<unsigned char> recoveredTape(const std::vector<HeardBlock> &blocks)
{
    std::vector<unsigned char> tape;
    for (const HeardBlock &b : blocks)
        for (const HeardByte &byte : b.bytes)
            tape.push_back(byte.value);
    return tape;
}

namespace {

// Each channel asked for, decoded on its own; and how far the two differ,
// to tell two hearings of a tape from two copies of one: the channels'
// correlations over a few samples either way, as a head a little off
// azimuth puts the two channels of one track some microseconds apart.
struct Rescue {
    RecoveryDecoder *left, *right;
    int reach;                   // samples either way
    std::vector<double> auto_;   // of the left channel, at lags 0..2 reach
    std::vector<double> cross;   // right against left, at lags -reach..reach
    double rr;
    std::vector<float> pastLeft, pastRight; // the last 2 reach samples
    // Each channel low-passed to the band of the tones first: a delay's
    // filter of a few taps fits that band, not what lies near the Nyquist
    // rate, which the decoder never hears.
    Biquad bandLeft, bandRight;
};

void *startRescue(const WavFormat &format, int channels)
{
    bool stereo = format.channels > 1;
    bool left = !stereo || (channels & hearLeft) != 0, right = stereo && (channels & hearRight) != 0;
    Rescue *r = new Rescue{left ? recoveryStart(format.rate, 0) : nullptr, right ? recoveryStart(format.rate, 1) : nullptr,
                           0, {}, {}, 0, {}, {}, {}, {}};
    double rate = static_cast<double>(format.rate);
    r->reach = std::max(2, static_cast<int>(std::ceil(60e-6 * rate)));
    r->bandLeft = r->bandRight = butterworth(std::min(3000.0, 0.3 * rate), rate, false);
    r->auto_.assign(static_cast<std::size_t>(2 * r->reach + 1), 0);
    r->cross.assign(static_cast<std::size_t>(2 * r->reach + 1), 0);
    r->pastLeft.assign(static_cast<std::size_t>(2 * r->reach), 0.0f);
    r->pastRight.assign(static_cast<std::size_t>(2 * r->reach), 0.0f);
    return r;
}

void feedRescue(void *state, const float *left, const float *right, std::size_t count)
{
    Rescue *r = static_cast<Rescue *>(state);
    if (r->left != nullptr)
        recoveryFeed(r->left, left, count);
    if (r->right != nullptr && right != nullptr) {
        recoveryFeed(r->right, right, count);
        if (r->left != nullptr) {
            // The samples before this feed, then its own.
            const std::size_t past = r->pastLeft.size(), reach = static_cast<std::size_t>(r->reach);
            std::vector<float> l(r->pastLeft), rt(r->pastRight);
            for (std::size_t i = 0; i < count; i++) {
                l.push_back(static_cast<float>(r->bandLeft.step(left[i])));
                rt.push_back(static_cast<float>(r->bandRight.step(right[i])));
            }
            for (std::size_t i = past; i < l.size(); i++) {
                double li = l[i];
                for (std::size_t m = 0; m <= 2 * reach; m++)
                    r->auto_[m] += li * l[i - m];
                // right at i - reach against left at i - reach - k, k from -reach to reach
                double ri = rt[i - reach];
                r->rr += ri * ri;
                for (std::size_t k = 0; k <= 2 * reach; k++)
                    r->cross[k] += ri * l[i - k];
            }
            r->pastLeft.assign(l.end() - static_cast<long>(past), l.end());
            r->pastRight.assign(rt.end() - static_cast<long>(past), rt.end());
        }
    }
}

// Whether the two channels are copies of one track: what is left of one
// once the other is taken from it, at its best gain and delay (a filter
// of a few taps, fitted), lies well under the noise that either channel's
// bit cells hold, which the two then share. Two channels that heard the
// tape each with noise of their own differ by that noise.
bool copies(const Rescue &r, const std::vector<std::vector<HeardBlock>> &channels)
{
    const std::size_t n = r.cross.size();
    if (channels.size() != 2 || r.rr <= 0 || r.auto_[0] <= 0)
        return false;
    // The normal equations of the filter: the left channel's correlations
    // between its taps, and each tap's with the right channel; solved by
    // Gaussian elimination, with a little loading against a singular one.
    std::vector<std::vector<double>> a(n, std::vector<double>(n + 1));
    for (std::size_t i = 0; i < n; i++) {
        for (std::size_t j = 0; j < n; j++)
            a[i][j] = r.auto_[i > j ? i - j : j - i] + (i == j ? 1e-9 * r.auto_[0] : 0);
        a[i][n] = r.cross[i];
    }
    for (std::size_t p = 0; p < n; p++) {
        std::size_t pivot = p;
        for (std::size_t q = p + 1; q < n; q++)
            if (std::fabs(a[q][p]) > std::fabs(a[pivot][p]))
                pivot = q;
        std::swap(a[p], a[pivot]);
        if (std::fabs(a[p][p]) < 1e-30)
            return false;
        for (std::size_t q = p + 1; q < n; q++) {
            double f = a[q][p] / a[p][p];
            for (std::size_t c = p; c <= n; c++)
                a[q][c] -= f * a[p][c];
        }
    }
    std::vector<double> h(n);
    for (std::size_t p = n; p-- > 0;) {
        double v = a[p][n];
        for (std::size_t c = p + 1; c < n; c++)
            v -= a[p][c] * h[c];
        h[p] = v / a[p][p];
    }
    double explained = 0;
    for (std::size_t k = 0; k < n; k++)
        explained += h[k] * r.cross[k];
    double apart = std::max(0.0, r.rr - explained) / r.rr;
    double snr = 1e9;
    for (const std::vector<HeardBlock> &reading : channels)
        for (const HeardBlock &b : reading)
            snr = std::min(snr, b.snrDb);
    // Two hearings differ by the noise of both; copies by far less than
    // the noise they share.
    return apart < std::pow(10, -(snr + 3) / 10);
}

// What the recording's own sound tells of how it was made: edited (a byte
// off the grid where the sound is clear, or splices on a tempo change's
// beat), or through something that makes known cells read wrong more often
// than its noise allows.
void findingsOf(const std::vector<HeardBlock> &blocks, DecodedTape *out)
{
    const double calibrated = 0.5;
    const std::size_t longBlock = 64;
    double first = -1, beat = 0, scale = 1, from = 0, to = 0;
    int edits = 0;
    bool throughout = false;
    for (const HeardBlock &b : blocks) {
        throughout = throughout || b.editedThroughout;
        if (b.edits > 0 || b.editedThroughout) {
            double at = b.edits > 0 ? b.firstEdit : !b.fades.empty() ? b.fades.front() : b.start;
            first = first < 0 ? at : std::min(first, at);
            edits += b.edits;
            beat = std::max(beat, b.spliceBeat);
        }
        if (b.bytes.size() >= longBlock && b.calibration < scale) {
            scale = b.calibration;
            from = b.start;
            to = b.end;
        }
    }
    if (first >= 0) {
        Problem p = problemOf(throughout ? problemRecordingEdited : noteRecordingJoined);
        p.seconds = first;
        addNumber(&p, pv::edits, std::max(edits, 1));
        if (throughout) {
            addNumber(&p, pv::beat, beat);
            out->problems.push_back(p);
        } else {
            out->notes.push_back(p);
        }
    }
    // An edit makes known cells read wrong too: that is said already.
    if (scale < calibrated && !throughout) {
        Problem p = problemOf(noteTrustCalibrated);
        addNumber(&p, pv::scale, scale);
        addNumber(&p, pv::from, from);
        addNumber(&p, pv::to, to);
        out->notes.push_back(p);
    }
}

const long partialLeast = 8;

// The two channels of a recording were edited alike: what one channel's
// noise made of an edit, where the other heard the stretch whole, is no
// edit; and what either shows of an edit throughout holds for both.
void judgeStereoEdits(std::vector<std::vector<HeardBlock>> *channels)
{
    std::vector<std::vector<HeardBlock>> &c = *channels;
    if (c.size() == 2) {
        const std::vector<HeardBlock> left = c[0];
        witnessEdits(&c[0], c[1]);
        witnessEdits(&c[1], left);
    }
    bool throughout = false;
    double beat = 0;
    for (std::size_t i = 0; i < c.size(); i++) {
        double b = 0;
        throughout = editedThroughout(c[i], c.size() == 2 ? &c[1 - i] : nullptr, &b) || throughout;
        beat = std::max(beat, b);
    }
    if (throughout)
        for (std::vector<HeardBlock> &blocks : c)
            distrustEdited(&blocks, beat);
}

void finishRescue(void *state, const WavFormat &, DecodedTape *out)
{
    Rescue *r = static_cast<Rescue *>(state);
    Problem partial = problemOf(noteStartsInsideFile);
    long partialBytes = 0;
    const bool stereo = r->left != nullptr && r->right != nullptr;
    for (RecoveryDecoder *d : {r->left, r->right}) {
        if (d == nullptr)
            continue;
        BeforeHeader before;
        std::vector<HeardBlock> blocks = recoveryFinish(d, &before, !stereo);
        if (!blocks.empty())
            out->channels.push_back(blocks);
        // A click or a burst of noise is heard as a byte or two; the end of
        // a file's data is more, with a header after it or none.
        // Where no header comes after it, only bytes heard clearly, or the
        // short runs of 1s that a file's data holds, tell of one: noise
        // makes a few of either. (A recording played backwards makes them
        // too, but has its leader after them: the survey tells that.)
        bool file = !blocks.empty() || before.clear >= 2 * partialLeast || before.runs >= 20;
        if (file && before.bytes >= partialLeast && before.bytes > partialBytes) {
            partialBytes = before.bytes;
            partial.values.clear();
            addNumber(&partial, pv::bytes, static_cast<double>(before.bytes));
            addNumber(&partial, pv::from, before.from);
            addNumber(&partial, pv::to, before.to);
        }
    }
    if (partialBytes > 0)
        out->notes.push_back(partial);
    if (stereo)
        judgeStereoEdits(&out->channels);
    // Copies are one witness: their evidence is not added up.
    if (copies(*r, out->channels)) {
        out->channels.pop_back();
        out->notes.push_back(problemOf(noteChannelsCopied));
    }
    delete r;
    out->blocks = mergeRecordings(out->channels);
    findingsOf(out->blocks, out);
    flattenBlocks(out);
}

} // namespace

const TapeDecoder rescueDecoder = {"rescue", 8000, startRescue, feedRescue, finishRescue};

P6tFooter recoveredFooter(const std::vector<HeardBlock> &blocks, const std::vector<unsigned char> &tape)
{
    P6tFooter footer{};
    footer.valid = true;
    footer.version = 2;
    footer.offset = static_cast<uint32_t>(tape.size());
    footer.autoStart = 0;
    TapeCheck check = checkTape(tape.data(), tape.size());
    TapeStart start = chooseStart(check, 0, 0, 0, 0, false);
    footer.mode = start.mode != 0 ? start.mode : 2;
    footer.pages = start.pages;
    std::vector<TapeFile> files = splitTape(tape.data(), tape.size());
    std::size_t offset = 0;
    int id = 0;
    for (const HeardBlock &b : blocks) {
        P6tBlock p{};
        p.id = id++;
        // A block is named after the file it belongs to.
        std::size_t header = tape.size();
        for (const TapeFile &tf : files)
            if (tf.header <= offset)
                header = tf.header;
        if (header + tapeHeaderLength <= tape.size())
            std::memcpy(p.name, tape.data() + header + tapeMarkLength, tapeNameLength);
        p.baud = static_cast<unsigned>(std::lround(1200 * b.speed));
        p.silenceMs = static_cast<unsigned>(std::min(65535.0, std::round(b.silenceMs)));
        p.carrierMs = static_cast<unsigned>(std::min(65535.0, std::round(b.carrierMs)));
        p.offset = static_cast<uint32_t>(offset);
        p.size = static_cast<uint32_t>(b.bytes.size());
        footer.blocks.push_back(p);
        offset += b.bytes.size();
    }
    footer.count = static_cast<int>(footer.blocks.size());
    return footer;
}
