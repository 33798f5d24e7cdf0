#include "rescue/recover.h"

#include "model/problems.h"
#include "model/tape.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

std::vector<unsigned char> recoveredTape(const std::vector<RecoveredBlock> &blocks)
{
    std::vector<unsigned char> tape;
    for (const RecoveredBlock &b : blocks)
        for (const RecoveredByte &byte : b.bytes)
            tape.push_back(byte.value);
    return tape;
}

bool recoverStream(WavStream *stream, RecoveryChannels which, std::vector<std::vector<RecoveredBlock>> *out,
                   RecoveryProgress progress, void *context)
{
    const WavFormat &f = stream->format;
    bool stereo = f.channels > 1;
    bool useLeft = !stereo || which != recoverRight, useRight = stereo && which != recoverLeft;
    RecoveryDecoder *left = useLeft ? recoveryStart(f.rate, 0) : nullptr;
    RecoveryDecoder *right = useRight ? recoveryStart(f.rate, 1) : nullptr;
    const long chunk = 1 << 12;
    std::vector<float> l(chunk), r(chunk);
    long n;
    while ((n = wavRead(stream, l.data(), r.data(), chunk)) > 0) {
        if (left != nullptr)
            recoveryFeed(left, l.data(), static_cast<std::size_t>(n));
        if (right != nullptr)
            recoveryFeed(right, r.data(), static_cast<std::size_t>(n));
        if (progress != nullptr)
            progress(context, f.frames, f.promised);
    }
    for (RecoveryDecoder *d : {left, right}) {
        if (d == nullptr)
            continue;
        std::vector<RecoveredBlock> blocks = recoveryFinish(d);
        if (!blocks.empty())
            out->push_back(blocks);
    }
    return n == 0;
}

long recoverFile(const char *path, std::vector<unsigned char> *tape)
{
    WavStream stream;
    std::string why;
    int error = 0;
    std::vector<std::vector<RecoveredBlock>> heard;
    bool read = wavOpenFile(&stream, path, &why, &error) == wavOk &&
                recoverStream(&stream, recoverBoth, &heard, nullptr, nullptr);
    wavClose(&stream);
    if (!read)
        return -1;
    std::vector<RecoveredBlock> blocks = mergeRecordings(heard);
    *tape = recoveredTape(blocks);
    long suspect = 0;
    for (const RecoveredBlock &b : blocks)
        for (const RecoveredByte &byte : b.bytes)
            suspect += byte.trust < recoveryTrusted;
    TapeCheck check = checkTape(tape->data(), tape->size());
    return !tape->empty() && problemCount(check) == 0 ? suspect : -1;
}

P6tFooter recoveredFooter(const std::vector<RecoveredBlock> &blocks, const std::vector<unsigned char> &tape)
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
    for (const RecoveredBlock &b : blocks) {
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
