/*
 * Runs several decoders over one recording in a single pass, handing each the same chunks of
 * samples, and gathers what each makes of it in its own entry of out. The first pass, listen, also
 * keeps the stream's bytes where the recording cannot be opened again; listenAgain then reopens
 * the file or replays those bytes, so it has to come after listen. Both go through feedAll. The
 * last two functions work on a decoded tape: one lays its blocks out flat, the other counts
 * doubtful bytes in that flat form.
 */
#include "signal/hearing.h"

#include <cerrno>

namespace {

// Feeds the stream to the decoders that can hear it, to its end.
int feedAll(WavStream *stream, const TapeDecoder *const *decoders, std::size_t count, int channels,
            DecodedTape *out, HearingProgress progress, void *context)
{
    // A reference, not a copy: the frame counts used below are those the stream holds after the
    // reads.
    const WavFormat &f = stream->format;
    // A state left null marks a decoder whose lowest rate is above the recording's; the loops
    // below pass over it.
    std::vector<void *> states(count, nullptr);
    for (std::size_t i = 0; i < count; i++) {
        out[i] = DecodedTape{};
        out[i].heard = f.rate >= decoders[i]->lowestRate;
        if (out[i].heard) {
            states[i] = decoders[i]->start(f, channels);
        } else {
            Problem p = problemOf(problemRateTooLow);
            addNumber(&p, pv::rate, static_cast<double>(f.rate));
            addNumber(&p, pv::needs, static_cast<double>(decoders[i]->lowestRate));
            addWords(&p, pv::by, decoders[i]->name);
            out[i].problems.push_back(p);
        }
    }
    bool stereo = f.channels > 1;
    const long chunk = 1 << 14;
    std::vector<float> left(chunk), right(chunk);
    long got;
    while ((got = wavRead(stream, left.data(), stereo ? right.data() : nullptr, chunk)) > 0) {
        for (std::size_t i = 0; i < count; i++)
            if (states[i] != nullptr)
                decoders[i]->feed(states[i], left.data(), stereo ? right.data() : nullptr,
                                  static_cast<std::size_t>(got));
        if (progress != nullptr)
            progress(context, f.frames, f.promised);
    }
    // Finishing the decoders may change errno, so the read's own value is held here and put back
    // before returning.
    int error = errno;
    for (std::size_t i = 0; i < count; i++) {
        if (states[i] == nullptr)
            continue;
        // Decoders are finished even after a failed read, so out still holds what was heard up to
        // there.
        decoders[i]->finish(states[i], f, &out[i]);
        if (wavCutShort(f)) {
            Problem p = problemOf(problemRecordingCutShort);
            addNumber(&p, pv::promised, wavSeconds(f, f.promised));
            addNumber(&p, pv::holds, wavSeconds(f, f.frames));
            // Goes in after finish and at the front, ahead of the problems the decoder itself
            // reported.
            out[i].problems.insert(out[i].problems.begin(), p);
        }
    }
    errno = error;
    return got < 0 ? wavReadError : wavOk;
}

} // namespace

int listen(Recording *recording, const TapeDecoder *const *decoders, std::size_t count, int channels,
           DecodedTape *out, HearingProgress progress, void *context)
{
    WavStream &stream = recording->stream;
    recording->kept.clear();
    recording->keptWhole = !recording->again;
    if (!recording->again) {
        stream.keep = &recording->kept;
        stream.keepLimit = keepLimit;
    }
    int result = feedAll(&stream, decoders, count, channels, out, progress, context);
    stream.keep = nullptr;
    // Bytes past keepLimit leave only part of the recording kept, which listenAgain must not
    // replay as the whole.
    recording->keptWhole = !recording->again && !stream.keepOverflow;
    return result;
}

int listenAgain(Recording *recording, const TapeDecoder *const *decoders, std::size_t count, int channels,
                DecodedTape *out, HearingProgress progress, void *context)
{
    WavStream again;
    if (recording->again) {
        std::string why;
        int error = 0;
        int opened = wavOpenFile(&again, recording->path.c_str(), &why, &error);
        if (opened != wavOk) {
            errno = error;
            return opened == wavUnsupported ? wavUnsupported : wavReadError;
        }
    } else if (recording->keptWhole) {
        again.format = recording->stream.format;
        // The copied format carries the first pass's frame count; the replay starts from none.
        again.format.frames = 0;
        again.memory = recording->kept.data();
        again.dataLeft = recording->kept.size();
        again.buffer.assign(1 << 16, 0);
    } else {
        return wavUnsupported;
    }
    int result = feedAll(&again, decoders, count, channels, out, progress, context);
    wavClose(&again);
    return result;
}

void flattenBlocks(DecodedTape *tape)
{
    tape->bytes.clear();
    tape->seconds.clear();
    // The three lists run in parallel: one index gives a byte, its time and its trust.
    tape->trust.clear();
    for (const HeardBlock &b : tape->blocks)
        for (const HeardByte &byte : b.bytes) {
            tape->bytes.push_back(byte.value);
            tape->seconds.push_back(byte.seconds);
            tape->trust.push_back(byte.trust);
        }
}

// Reads the flat list, so a change of trust in the blocks counts only after flattenBlocks. A byte
// exactly at the threshold is not counted.
long untrusted(const DecodedTape &tape, double trust)
{
    long count = 0;
    for (float t : tape.trust)
        count += t < trust;
    return count;
}
