#include "rescue/edits.h"

#include "rescue/channel.h"
#include "rescue/recover.h"
#include "rescue/structure.h"
#include "model/tape.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A splice fades two stretches into one another: in a stretch that is clear
// all around, a byte whose worst cell fits neither reading, and whose level
// dips a little where the two sounds cancel. A dropout takes far more of
// the level; a click is told by its peak.
bool soundsSpliced(const std::vector<Measured> &b, std::size_t k, double typical)
{
    const Measured &m = b[k];
    if (m.lost || m.clicked || m.surprise < std::max(12.0, 5 * typical) || m.level < 0.84 || m.level > 1.1)
        return false;
    int clear = 0;
    for (std::size_t j = k >= 3 ? k - 3 : 0; j <= k + 3 && j < b.size(); j++)
        clear += j != k && !b[j].lost && b[j].evidence >= 3 * recoveryTrusted;
    return clear >= 4;
}

// Where a splice joins two stretches a fraction of a cell apart, the grid
// steps: one byte found well off where the pace puts it, between bytes
// found where it does. A clock that wanders moves the grid a little at a
// time.
bool gridSteps(const std::vector<Measured> &b, std::size_t k)
{
    if (b[k].lost || std::fabs(b[k].slip) < 0.2 || b[k].evidence < 3 * recoveryTrusted)
        return false;
    for (std::size_t j = k >= 3 ? k - 3 : 0; j <= k + 3 && j < b.size(); j++)
        if (j != k && (b[j].lost || std::fabs(b[j].slip) > 0.08))
            return false;
    return true;
}

// A splice that joins two stretches on the grid fades one byte's cells
// into another's: a byte heard far less clearly than the pristine bytes
// around it, with what neither reading explains in its cells, its level
// hardly lower. Noise troubles the bytes around it too; a dropout takes
// the level with it.
bool fadedIn(const std::vector<Measured> &b, std::size_t k)
{
    const Measured &m = b[k];
    if (m.lost || m.clicked || m.level < 0.9 || m.level > 1.05 || m.surprise < 10)
        return false;
    std::vector<double> around;
    for (std::size_t j = k >= 3 ? k - 3 : 0; j <= k + 3 && j < b.size(); j++)
        if (j + 1 != k && j != k && j != k + 1) {
            if (b[j].lost || b[j].surprise > 4)
                return false;
            around.push_back(b[j].evidence);
        }
    if (around.size() < 4)
        return false;
    double least = *std::min_element(around.begin(), around.end());
    return least > 6 * recoveryTrusted && m.evidence < 0.4 * least;
}

// Where a tempo change splices two copies of a run of like bytes, the
// copies fade into one another, and the cells where they differ hold both
// tones for a while: a byte at full level in a pristine stretch, one of
// whose cells holds far more of the tone not sent than any cell around it.
bool crossfaded(const std::vector<Measured> &b, std::size_t k)
{
    const Measured &m = b[k];
    if (m.lost || m.clicked || m.level < 0.9 || m.level > 1.1 || m.leak < 0.12)
        return false;
    double around = 0;
    int near = 0;
    for (std::size_t j = k >= 3 ? k - 3 : 0; j <= k + 3 && j < b.size(); j++)
        if (j != k) {
            if (b[j].lost || b[j].clicked || b[j].trust < 6 * recoveryTrusted)
                return false;
            around = std::max(around, b[j].leak);
            near++;
        }
    return near >= 4 && m.leak > 2.5 * around;
}

// An edit in a stretch heard clearly around it: no noise put it there. An
// edit troubles the few bytes next to it; those further off are clear.
bool inClearStretch(const std::vector<Measured> &b, std::size_t k)
{
    int clear = 0, near = 0;
    for (std::size_t j = k >= 12 ? k - 12 : 0; j <= k + 12 && j < b.size(); j++)
        if (j + 4 <= k || j >= k + 4) {
            near++;
            clear += !b[j].lost && b[j].trust >= 2 * recoveryTrusted;
        }
    return near >= 8 && 4 * clear >= 3 * near;
}

// A byte with a cell gone quiet: a dropout, which puts a byte off its grid
// and blurs its cells as a splice would. (A byte lost is no sign: the
// places of bytes an edit cut out are kept as lost.)
bool dipped(const Measured &m) { return !m.lost && m.quietest < 0.3; }

bool dipBeside(const std::vector<Measured> &b, std::size_t k)
{
    for (std::size_t j = k >= 2 ? k - 2 : 0; j <= k + 2 && j < b.size(); j++)
        if (dipped(b[j]))
            return true;
    return false;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

} // namespace

BlockEdits weighEdits(std::vector<Measured> *bytes, const std::vector<Seam> &seams)
{
    std::vector<Measured> &b = *bytes;
    BlockEdits edits{0, 0, 0, 0, {}, false, {}, {}, {}};
    if (b.empty())
        return edits;
    std::vector<double> surprises;
    for (const Measured &m : b)
        if (!m.lost)
            surprises.push_back(m.surprise);
    double typical = median(surprises), usualKnown = typicalKnown(b);
    // A seam puts the bytes at it in doubt; only a plain one is evidence
    // for a verdict on the whole recording.
    std::vector<bool> seamed(b.size(), false), plain(b.size(), false);
    for (const Seam &seam : seams)
        if (seam.byte < b.size()) {
            seamed[seam.byte] = true;
            plain[seam.byte] = plain[seam.byte] || seam.plain;
        }
    // Edits within a few bytes of one another are one.
    const std::size_t apart = 5;
    std::size_t last = 0, first = b.size();
    // A dropout explains the bytes beside it, and those the decoder then
    // followed off the grid until it found it again.
    bool explained = false;
    for (std::size_t k = 0; k < b.size(); k++) {
        edits.dips += dipped(b[k]);
        bool offGrid = offTheGrid(b[k], usualKnown);
        explained = dipBeside(b, k) || (explained && offGrid);
        bool faded = fadedIn(b, k) || crossfaded(b, k);
        if (faded)
            edits.fades.push_back(b[k].start);
        bool edit = b[k].edit || plain[k] || offGrid;
        if (edit || seamed[k] || soundsSpliced(b, k, typical) || gridSteps(b, k) || faded)
            edits.marks.push_back(b[k].start);
        // The pace broken where the bytes on both sides were heard clearly.
        if (!b[k].regular && !b[k].lost && k > 0 && k + 1 < b.size() && !b[k - 1].lost && !b[k + 1].lost &&
            b[k - 1].evidence >= 2 * recoveryTrusted && b[k + 1].evidence >= 2 * recoveryTrusted &&
            b[k].evidence >= 2 * recoveryTrusted)
            edits.clearMarks.push_back(b[k].start);
        // Bytes may have been cut out or doubled at an edit: the byte it
        // lies in and those beside it are not sure of their values or
        // their places. The rest of the block is as it was heard.
        if (edit || seamed[k] || faded)
            for (std::size_t j = k > 0 ? k - 1 : 0; j <= k + 1 && j < b.size(); j++)
                b[j].doubted = true;
        // What a dropout beside it made is no edit, though its bytes are
        // in doubt all the same.
        if (!edit || explained)
            continue;
        if (edits.count == 0 || k > last + apart) {
            edits.count++;
            edits.at.push_back(b[k].start);
            edits.clear += inClearStretch(b, k);
        }
        if (first == b.size())
            first = k;
        last = k;
    }
    if (edits.count > 0)
        edits.first = b[first].start;
    return edits;
}

double spliceBeat(const std::vector<HeardBlock> &blocks)
{
    // The splices heard in pristine stretches, known to the byte they fall
    // in.
    std::vector<double> fades;
    for (const HeardBlock &b : blocks)
        fades.insert(fades.end(), b.fades.begin(), b.fades.end());
    std::vector<double> gaps;
    for (std::size_t i = 1; i < fades.size(); i++)
        if (fades[i] - fades[i - 1] < 30)
            gaps.push_back(fades[i] - fades[i - 1]);
    if (gaps.size() < 6)
        return 0;
    // A tempo change splices every 40 to 120 ms (sox, at its defaults,
    // every 70) from end to end, though most splices leave nothing to
    // hear: those heard lie whole beats apart, however far. Splices that
    // chance puts there seldom do.
    double best = 0, bestShare = 0;
    for (double beat = 0.040; beat <= 0.120; beat += 0.00001) {
        std::size_t fit = 0;
        for (double gap : gaps) {
            double n = std::round(gap / beat);
            fit += n >= 1 && std::fabs(gap - n * beat) < 0.006;
        }
        double share = static_cast<double>(fit) / static_cast<double>(gaps.size());
        if (share > bestShare) {
            bestShare = share;
            best = beat;
        }
    }
    return bestShare >= 0.85 ? best : 0;
}

namespace {

// Whether the other channel of the recording heard the stretch around
// seconds clearly, each byte in its place, with nothing of an edit there:
// an edit of a stereo recording is in both its channels, and one that only
// a channel's noise made is not.
bool heardWhole(const std::vector<HeardBlock> &other, double seconds)
{
    const double reach = 0.06, marked = 0.1;
    for (const HeardBlock &b : other) {
        if (seconds < b.start || seconds > b.end)
            continue;
        for (double at : b.marks)
            if (std::fabs(at - seconds) < marked)
                return false;
        int near = 0;
        for (const HeardByte &byte : b.bytes)
            if (std::fabs(byte.seconds - seconds) < reach) {
                if (byte.lost || byte.trust < 2 * recoveryTrusted)
                    return false;
                near++;
            }
        return near >= 4;
    }
    return false;
}

// A header heard clearly, every byte of it.
bool clearHeader(const HeardBlock &b)
{
    bool clear = true;
    for (const HeardByte &byte : b.bytes)
        clear = clear && byte.trust >= 2 * recoveryTrusted;
    return clear && looksLikeHeader(b);
}

} // namespace

void witnessEdits(std::vector<HeardBlock> *blocks, const std::vector<HeardBlock> &other)
{
    for (HeardBlock &b : *blocks) {
        std::vector<double> kept;
        for (double at : b.editsAt)
            if (!heardWhole(other, at))
                kept.push_back(at);
        if (kept.size() == b.editsAt.size())
            continue;
        b.edits -= static_cast<int>(b.editsAt.size() - kept.size());
        b.editsAt = kept;
        b.firstEdit = kept.empty() ? 0 : kept.front();
    }
}

bool editedThroughout(const std::vector<HeardBlock> &blocks, const std::vector<HeardBlock> *other, double *beat)
{
    *beat = spliceBeat(blocks);
    int places = 0, dips = 0;
    double seconds = 0;
    for (const HeardBlock &b : blocks) {
        places += b.edits;
        dips += b.dips;
        seconds += b.end - b.start;
    }
    // An edit troubles the bytes at it; the recording as a whole is edited
    // only where the evidence is spread over it: a tempo change splices on
    // a steady beat from end to end, and most of its splices leave no
    // trace, so that no byte is sure of its place before an edit or after;
    // a capture that keeps losing samples does the same. Edits at three
    // places or more, as many as one every eight seconds of tape, tell of
    // such a recording; one or two, of a cut here and there.
    // A header is sixteen bytes: one heard clearly, every byte of it, with a
    // byte more or less lost or doubled one where the sound shows nothing,
    // and what does so once may have done so anywhere; unless the other
    // channel heard the same header whole.
    bool traceless = false;
    for (const HeardBlock &b : blocks) {
        if (!clearHeader(b) || b.carrierMs < 1000 ||
            (b.bytes.size() != static_cast<std::size_t>(tapeHeaderLength) - 1 &&
             b.bytes.size() != static_cast<std::size_t>(tapeHeaderLength) + 1))
            continue;
        bool whole = false;
        if (other != nullptr)
            for (const HeardBlock &o : *other)
                whole = whole || (std::fabs(o.start - b.start) < 0.05 && clearHeader(o) &&
                                  o.bytes.size() == static_cast<std::size_t>(tapeHeaderLength));
        traceless = traceless || !whole;
    }
    // Two sounds faded into one another in pristine stretches, again and
    // again, are a tempo change's splices even where too few are heard to
    // show its beat: a cut joins two sounds without fading them. Where
    // dropouts come more often than such fades, they made them.
    std::size_t fades = 0;
    for (const HeardBlock &b : blocks)
        fades += b.fades.size();
    bool faded = fades >= 3 && 10.0 * static_cast<double>(fades) >= seconds && static_cast<std::size_t>(dips) <= fades;
    return *beat > 0 || traceless || faded || (places >= 3 && 8.0 * places >= seconds);
}

void distrustEdited(std::vector<HeardBlock> *blocks, double beat)
{
    for (HeardBlock &b : *blocks) {
        b.editedThroughout = true;
        b.spliceBeat = beat;
        for (HeardByte &byte : b.bytes)
            byte.trust = std::min(byte.trust, static_cast<float>(recoveryTrusted / 2));
    }
}

void distrustEditedRecording(std::vector<HeardBlock> *blocks)
{
    double beat = 0;
    if (editedThroughout(*blocks, nullptr, &beat))
        distrustEdited(blocks, beat);
}
