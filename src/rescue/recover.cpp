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

// Each channel asked for, decoded on its own.
struct Rescue {
    RecoveryDecoder *left, *right;
};

void *startRescue(const WavFormat &format, int channels)
{
    bool stereo = format.channels > 1;
    bool left = !stereo || (channels & hearLeft) != 0, right = stereo && (channels & hearRight) != 0;
    return new Rescue{left ? recoveryStart(format.rate, 0) : nullptr, right ? recoveryStart(format.rate, 1) : nullptr};
}

void feedRescue(void *state, const float *left, const float *right, std::size_t count)
{
    Rescue *r = static_cast<Rescue *>(state);
    if (r->left != nullptr)
        recoveryFeed(r->left, left, count);
    if (r->right != nullptr && right != nullptr)
        recoveryFeed(r->right, right, count);
}

void finishRescue(void *state, const WavFormat &, DecodedTape *out)
{
    Rescue *r = static_cast<Rescue *>(state);
    for (RecoveryDecoder *d : {r->left, r->right}) {
        if (d == nullptr)
            continue;
        std::vector<HeardBlock> blocks = recoveryFinish(d);
        if (!blocks.empty())
            out->channels.push_back(blocks);
    }
    delete r;
    out->blocks = mergeRecordings(out->channels);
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
