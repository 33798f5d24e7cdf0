// libFuzzer target: any bytes as a recording for the recovery decoder, once
// as a WAV file heard by every decoder of the table in one pass and again
// from what was kept of it, and once as raw 16-bit samples at a rate the
// first bytes choose. The sanitizers watch every access; the checks below
// hold what it recovers to what its own results promise.
#include "formats/wavread.h"
#include "rescue/decoders.h"
#include "rescue/recover.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

static void checkRecovered(const std::vector<std::vector<HeardBlock>> &heard)
{
    std::vector<HeardBlock> blocks = mergeRecordings(heard);
    std::vector<unsigned char> tape = recoveredTape(blocks);
    std::size_t count = 0;
    for (const HeardBlock &b : blocks) {
        count += b.bytes.size();
        if (!(b.start <= b.end))
            std::abort();
        for (const HeardByte &byte : b.bytes)
            if (byte.lost && byte.trust >= recoveryTrusted)
                std::abort();
    }
    if (count != tape.size())
        std::abort();
    P6tFooter footer = recoveredFooter(blocks, tape);
    uint32_t offset = 0;
    for (const P6tBlock &b : footer.blocks) {
        if (b.offset != offset)
            std::abort();
        offset += b.size;
    }
    if (offset != tape.size())
        std::abort();
    if (!tape.empty())
        measureSpan(blocks, 0, tape.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::FILE *f = std::tmpfile();
    if (f == nullptr)
        std::abort();
    std::fwrite(data, 1, size, f);
    std::rewind(f);
    Recording recording;
    recording.again = false;
    std::string why;
    std::vector<std::vector<HeardBlock>> heard;
    if (wavStart(&recording.stream, f, &why) == wavOk) {
        std::vector<DecodedTape> all(tapeDecoderCount);
        listen(&recording, tapeDecoders, tapeDecoderCount, hearBoth, all.data(), nullptr, nullptr);
        for (const DecodedTape &d : all)
            if (d.bytes.size() != d.seconds.size() || d.bytes.size() != d.trust.size())
                std::abort();
        const TapeDecoder *rescue[] = {&rescueDecoder};
        DecodedTape again;
        if (recording.keptWhole && listenAgain(&recording, rescue, 1, hearBoth, &again, nullptr, nullptr) == wavOk &&
            again.bytes != all[1].bytes)
            std::abort();
        heard = all[1].channels;
        checkRecovered(heard);
    }
    std::fclose(f);

    if (size < 2)
        return 0;
    static const long rates[] = {8000, 11025, 22050, 44100, 48000, 96000};
    long rate = rates[data[0] % 6];
    std::vector<float> samples;
    for (std::size_t i = 2; i + 1 < size; i += 2)
        samples.push_back(static_cast<int16_t>(data[i] | data[i + 1] << 8) / 32768.0f);
    RecoveryDecoder *d = recoveryStart(rate, 0);
    // Feeds of odd sizes, as a stream brings them.
    std::size_t chunk = 1 + data[1];
    for (std::size_t at = 0; at < samples.size(); at += chunk)
        recoveryFeed(d, samples.data() + at, std::min(chunk, samples.size() - at));
    heard.assign(1, recoveryFinish(d));
    checkRecovered(heard);
    return 0;
}
