#include "rescue/recover.h"

#include "model/problems.h"
#include "model/tape.h"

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
// to tell two hearings of a tape from two copies of one.
struct Rescue {
    RecoveryDecoder *left, *right;
    double ll, rr, lr;
};

void *startRescue(const WavFormat &format, int channels)
{
    bool stereo = format.channels > 1;
    bool left = !stereo || (channels & hearLeft) != 0, right = stereo && (channels & hearRight) != 0;
    return new Rescue{left ? recoveryStart(format.rate, 0) : nullptr, right ? recoveryStart(format.rate, 1) : nullptr,
                      0, 0, 0};
}

void feedRescue(void *state, const float *left, const float *right, std::size_t count)
{
    Rescue *r = static_cast<Rescue *>(state);
    if (r->left != nullptr)
        recoveryFeed(r->left, left, count);
    if (r->right != nullptr && right != nullptr) {
        recoveryFeed(r->right, right, count);
        if (r->left != nullptr) {
            double ll = 0, rr = 0, lr = 0;
            for (std::size_t i = 0; i < count; i++) {
                ll += static_cast<double>(left[i]) * left[i];
                rr += static_cast<double>(right[i]) * right[i];
                lr += static_cast<double>(left[i]) * right[i];
            }
            r->ll += ll;
            r->rr += rr;
            r->lr += lr;
        }
    }
}

// Whether the two channels are copies of one track: what is left of one
// once the other is taken from it, at its best gain, lies far under the
// noise that either channel's bit cells hold. Two channels that heard the
// tape each with noise of their own differ by that noise.
bool copies(const Rescue &r, const std::vector<std::vector<HeardBlock>> &channels)
{
    if (channels.size() != 2 || r.ll <= 0 || r.rr <= 0)
        return false;
    double apart = std::max(0.0, r.ll - r.lr * r.lr / r.rr) / r.ll;
    double snr = 1e9;
    for (const std::vector<HeardBlock> &reading : channels)
        for (const HeardBlock &b : reading)
            snr = std::min(snr, b.snrDb);
    return apart < std::pow(10, -(snr + 10) / 10);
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
        addNumber(&p, "edits", std::max(edits, 1));
        if (throughout) {
            addNumber(&p, "beat", beat);
            out->problems.push_back(p);
        } else {
            out->notes.push_back(p);
        }
    }
    // An edit makes known cells read wrong too: that is said already.
    if (scale < calibrated && !throughout) {
        Problem p = problemOf(noteTrustCalibrated);
        addNumber(&p, "scale", scale);
        addNumber(&p, "from", from);
        addNumber(&p, "to", to);
        out->notes.push_back(p);
    }
}

const long partialLeast = 8;

void finishRescue(void *state, const WavFormat &, DecodedTape *out)
{
    Rescue *r = static_cast<Rescue *>(state);
    Problem partial = problemOf(noteStartsInsideFile);
    long partialBytes = 0;
    for (RecoveryDecoder *d : {r->left, r->right}) {
        if (d == nullptr)
            continue;
        BeforeHeader before;
        std::vector<HeardBlock> blocks = recoveryFinish(d, &before);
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
            addNumber(&partial, "bytes", static_cast<double>(before.bytes));
            addNumber(&partial, "from", before.from);
            addNumber(&partial, "to", before.to);
        }
    }
    if (partialBytes > 0)
        out->notes.push_back(partial);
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
