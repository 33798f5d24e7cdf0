/*
 * Walks a WAV file's chunks to its audio, then turns the bytes there into floats, a block at a
 * time. wavOpenFile opens a path and calls wavStart, which reads the first twelve bytes and calls
 * wavOpen; that one has readFormat check the format chunk and stops at the first audio byte.
 * wavRead must follow a successful opening, since it takes its frame size from the format. The
 * WavStream carries the state between calls: bytes left in the chunk, undelivered bytes at the
 * front of the buffer, and frames counted so far, which wavCutShort compares with the header's
 * promise.
 */
#include "formats/wavread.h"

#include "formats/bytes.h"
#include "platform/files.h"

#include <cerrno>
#include <cmath>
#include <cstring>

std::string recordingNotTape(const char *name)
{
    return std::string(name) + " is a WAV recording, not a cassette image: p6rec recovers the tape it holds (p6rec -o "
                               "TAPE.cas " + name + ")";
}

// The size is tested first so that the comparisons stay inside bytes. Bytes 4 to 7, the file's
// stated length, are not looked at.
bool looksLikeWav(const unsigned char *bytes, std::size_t size)
{
    return size >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WAVE", 4) == 0;
}

namespace {

// Gives nullptr for other encodings, and readFormat then reports the bare number and the bits.
const char *encodingName(int encoding)
{
    switch (encoding) {
    case 2:
        return "Microsoft ADPCM";
    case 6:
        return "A-law";
    case 7:
        return "mu-law";
    case 0x11:
        return "IMA ADPCM";
    case 0x55:
        return "MP3";
    default:
        return nullptr;
    }
}

// Checks the fmt chunk; false, with why set, for what cannot be read.
bool readFormat(const unsigned char *fmt, std::size_t size, WavFormat *f, std::string *why)
{
    // size is what was really read of the chunk, not what its header states, so the fields below
    // are there to be read.
    if (size < 16) {
        *why = "the WAV file's format chunk is cut short";
        return false;
    }
    f->encoding = static_cast<int>(le16(fmt));
    f->channels = static_cast<int>(le16(fmt + 2));
    f->rate = static_cast<long>(le32(fmt + 4));
    int align = static_cast<int>(le16(fmt + 12));
    f->bits = static_cast<int>(le16(fmt + 14));
    f->extensible = f->encoding == 0xFFFE;
    if (f->extensible) {
        if (size < 26) {
            *why = "the WAV file's extensible format chunk is cut short";
            return false;
        }
        // The extensible form gives the significant bits apart from the container's, and the true
        // encoding in the first two bytes of its subformat. With 32 bits of which 24 are valid,
        // container becomes 4 and bits 24, so the container has to be worked out before bits is
        // lowered.
        int valid = static_cast<int>(le16(fmt + 18));
        f->encoding = static_cast<int>(le16(fmt + 24));
        f->container = (f->bits + 7) / 8;
        if (valid > 0 && valid <= f->bits)
            f->bits = valid;
    } else {
        // Samples of 12 or 20 bits stand in a container of whole bytes,
        // which the block size tells.
        f->container = (f->bits + 7) / 8;
        // For 24 bits, two channels and a block of 8 bytes, the rounded size is 3 but the block
        // gives 4 a sample, so 4 is used. A block size that does not divide evenly, or gives less
        // than the bits need, is ignored.
        if (f->channels > 0 && align % f->channels == 0 && align / f->channels >= f->container &&
            align / f->channels <= 4)
            f->container = align / f->channels;
    }
    char text[240];
    // wavOpen and wavRead divide by the frame size, which would be 0 without channels.
    if (f->channels == 0) {
        *why = "the WAV file's format chunk gives 0 channels: the file is broken";
        return false;
    }
    if (f->rate == 0) {
        *why = "the WAV file's format chunk gives a rate of 0 Hz: the file is broken";
        return false;
    }
    bool pcm = f->encoding == 1 && f->bits >= 8 && f->bits <= 32 && f->container <= 4;
    bool real = f->encoding == 3 && (f->bits == 32 || f->bits == 64);
    if (real)
        f->container = f->bits / 8;
    if (!pcm && !real) {
        const char *name = encodingName(f->encoding);
        if (name != nullptr)
            std::snprintf(text, sizeof text, "the WAV file holds %s audio", name);
        else
            std::snprintf(text, sizeof text, "the WAV file holds audio in format %d with %d bits",
                          f->encoding, f->bits);
        *why = std::string(text) + ", not PCM; convert it first, for example with "
                                   "sox IN.wav -e signed -b 16 OUT.wav";
        return false;
    }
    // Each decoder says what rate it needs; below 1 kHz no tape's tones
    // are there at all.
    if (f->rate < 1000 || f->rate > 1000000) {
        std::snprintf(text, sizeof text,
                      "the WAV file's rate is %ld Hz; a tape's tones need 1 kHz or more, and 1 MHz at "
                      "the most: convert it, for example with sox IN.wav -r 44100 OUT.wav",
                      f->rate);
        *why = text;
        return false;
    }
    return true;
}

bool skip(std::FILE *in, uint64_t count)
{
    while (count > 0) {
        // fseek takes a long, which has 32 bits on some systems, while a chunk may state nearly 4
        // GiB; hence steps of 1 GiB at most.
        long step = count > (1u << 30) ? (1l << 30) : static_cast<long>(count);
        if (std::fseek(in, step, SEEK_CUR) != 0)
            return false;
        count -= static_cast<uint64_t>(step);
    }
    return true;
}

// One sample as a value from -1 to 1; PCM stands in the high bits of its
// container.
inline float sampleValue(const unsigned char *p, const WavFormat &f)
{
    if (f.encoding == 3) {
        if (f.container == 4) {
            float v;
            uint32_t bits = le32(p);
            std::memcpy(&v, &bits, sizeof v);
            // Infinities and NaN become silence, since a single one would spoil any sum it
            // entered.
            return std::isfinite(v) ? v : 0.0f;
        }
        uint64_t bits = le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32;
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return std::isfinite(v) ? static_cast<float>(v) : 0.0f;
    }
    // The scale follows the container, not bits: a 12-bit sample in two bytes is divided by 32768
    // like a 16-bit one.
    switch (f.container) {
    case 1:
        // One-byte samples are unsigned with silence at 128, so 0 gives -1 and 255 gives about
        // 0.992.
        return static_cast<float>(p[0] - 128) * (1.0f / 128.0f);
    case 2:
        return static_cast<float>(static_cast<int16_t>(le16(p))) * (1.0f / 32768.0f);
    case 3: {
        // The three bytes go to the top of a 32-bit word so that their sign bit becomes its sign:
        // 00 00 80 gives 0x80000000, which is -1.
        uint32_t v = static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                     static_cast<uint32_t>(p[2]) << 24;
        return static_cast<float>(static_cast<int32_t>(v) / 2147483648.0);
    }
    default:
        return static_cast<float>(static_cast<int32_t>(le32(p)) / 2147483648.0);
    }
}

} // namespace

int wavOpen(WavStream *stream, std::FILE *in, const unsigned char riff[12], std::string *why)
{
    stream->in = in;
    stream->format = WavFormat{};
    // Stands for no known end: unless the data chunk gives a usable size, reading goes on until
    // the file ends.
    stream->dataLeft = UINT64_MAX;
    stream->kept = 0;
    stream->buffer.assign(1 << 16, 0);
    WavFormat *format = &stream->format;
    if (!looksLikeWav(riff, 12)) {
        *why = "not a RIFF/WAVE file";
        return wavUnsupported;
    }
    bool haveFormat = false;
    for (;;) {
        unsigned char chunk[8];
        std::size_t got = std::fread(chunk, 1, sizeof chunk, in);
        if (got != sizeof chunk) {
            if (std::ferror(in))
                return wavReadError;
            const char *missing = haveFormat ? "data" : "format";
            *why = got == 0 ? std::string("the WAV file has no ") + missing + " chunk"
                            : std::string("the WAV file is cut short inside a chunk header, "
                                          "before its ") + missing + " chunk";
            return wavUnsupported;
        }
        uint64_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char fmt[40] = {0};
            std::size_t want = size < sizeof fmt ? static_cast<std::size_t>(size) : sizeof fmt;
            std::size_t read = std::fread(fmt, 1, want, in);
            if (read < want && !std::ferror(in) && read < 16) {
                *why = "the WAV file's format chunk is cut short";
                return wavUnsupported;
            }
            if (!readFormat(fmt, read, format, why))
                return std::ferror(in) ? wavReadError : wavUnsupported;
            haveFormat = true;
            // Chunks are padded to an even length. For a size of 41, 40 bytes were read, so 2 are
            // skipped: the last one and the padding.
            skip(in, size - read + (size & 1));
            continue;
        }
        if (std::memcmp(chunk, "data", 4) != 0) {
            skip(in, size + (size & 1));
            continue;
        }
        if (!haveFormat) {
            *why = "the WAV file's data come before its format chunk";
            return wavUnsupported;
        }
        // Writers that stream leave the size 0 or all ones: then the data
        // run to the end of the file.
        if (size != 0 && size != 0xFFFFFFFFu) {
            // promised counts whole frames: 176400 bytes of 16-bit stereo, at 4 bytes a frame,
            // promise 44100.
            stream->dataLeft = size;
            format->promised = size / (static_cast<uint64_t>(format->container) *
                                       static_cast<uint64_t>(format->channels));
        }
        return wavOk;
    }
}

int wavStart(WavStream *stream, std::FILE *in, std::string *why)
{
    unsigned char riff[12] = {0};
    std::size_t got = std::fread(riff, 1, sizeof riff, in);
    if (got != sizeof riff && std::ferror(in))
        return wavReadError;
    if (got != sizeof riff) {
        stream->in = in;
        stream->format = WavFormat{};
        *why = looksLikeWav(riff, got) ? "the WAV file is cut short" : "not a RIFF/WAVE file";
        return wavUnsupported;
    }
    return wavOpen(stream, in, riff, why);
}

int wavOpenFile(WavStream *stream, const char *path, std::string *why, int *error)
{
    // Cleared before anything can fail, so that wavClose after a failed opening closes no file.
    stream->owned = false;
    // A folder opens for reading on some systems, and reads as no WAVE.
    if (isFolder(path)) {
        *error = EISDIR;
        return wavCannotOpen;
    }
    std::FILE *in = inOpen(path);
    if (in == nullptr) {
        *error = errno;
        return wavCannotOpen;
    }
    stream->owned = true;
    // errno is copied right after this, before wavClose below can change it.
    int result = wavStart(stream, in, why);
    *error = errno;
    if (result != wavOk)
        wavClose(stream);
    return result;
}

// Closes only a file that wavOpenFile opened; one handed to wavOpen or wavStart stays open for its
// owner. A second call does nothing.
void wavClose(WavStream *stream)
{
    if (stream->owned && stream->in != nullptr)
        inClose(stream->in);
    stream->in = nullptr;
    stream->owned = false;
}

// Fills the buffer behind the bytes kept from last time, converts up to count whole frames, and
// moves the rest to the front. One call gives no more than the buffer holds, 16384 frames of
// 16-bit stereo, so fewer than count does not mean the end; only 0 does.
long wavRead(WavStream *stream, float *left, float *right, long count)
{
    WavFormat &f = stream->format;
    std::size_t frame = static_cast<std::size_t>(f.container) * static_cast<std::size_t>(f.channels);
    std::size_t room = stream->buffer.size() - stream->kept;
    // Nothing is read while the kept bytes suffice. With 4-byte frames and a count of 1000, one
    // full buffer serves 16 calls; 1536 bytes then remain and the next call reads again.
    if (stream->kept >= static_cast<std::size_t>(count) * frame)
        room = 0;
    if (stream->dataLeft < room)
        room = static_cast<std::size_t>(stream->dataLeft);
    std::size_t got = 0;
    unsigned char *into = stream->buffer.data() + stream->kept;
    // dataLeft is the only bound on this copy, so it must not exceed the bytes that memory points
    // to.
    if (stream->memory != nullptr) {
        got = room;
        std::memcpy(into, stream->memory, got);
        stream->memory += got;
    } else {
        got = room > 0 ? std::fread(into, 1, room, stream->in) : 0;
        // Bytes that came before an error are still delivered; -1 is returned only when a call
        // gets none.
        if (got == 0 && std::ferror(stream->in))
            return -1;
    }
    if (stream->keep != nullptr && got > 0) {
        // Only the new bytes are added, as those kept were added when first read. A piece that
        // would pass keepLimit is left out whole, and keepOverflow marks the copy as incomplete.
        if (stream->keep->size() + got <= stream->keepLimit)
            stream->keep->insert(stream->keep->end(), into, into + got);
        else
            stream->keepOverflow = true;
    }
    stream->dataLeft -= got;
    std::size_t have = stream->kept + got;
    std::size_t frames = have / frame;
    if (frames > static_cast<std::size_t>(count))
        frames = static_cast<std::size_t>(count);
    const unsigned char *p = stream->buffer.data();
    // The second channel starts one container into the frame. For mono the offset is 0, so right
    // repeats left; channels past the second are stepped over.
    int second = f.channels > 1 ? f.container : 0;
    if (f.encoding == 1 && f.container == 2) {
        // What p6wav writes and most tools do: worth a loop of its own.
        for (std::size_t i = 0; i < frames; i++, p += frame)
            left[i] = static_cast<float>(static_cast<int16_t>(p[0] | p[1] << 8)) * (1.0f / 32768.0f);
        p = stream->buffer.data() + second;
        if (right != nullptr)
            for (std::size_t i = 0; i < frames; i++, p += frame)
                right[i] = static_cast<float>(static_cast<int16_t>(p[0] | p[1] << 8)) * (1.0f / 32768.0f);
    } else {
        for (std::size_t i = 0; i < frames; i++, p += frame) {
            left[i] = sampleValue(p, f);
            if (right != nullptr)
                right[i] = sampleValue(p + second, f);
        }
    }
    // With 10 bytes and 4-byte frames, two frames go out and 2 bytes stay for the next call. The
    // ranges may overlap, hence memmove.
    stream->kept = have - frames * frame;
    std::memmove(stream->buffer.data(), stream->buffer.data() + frames * frame, stream->kept);
    f.frames += frames;
    return static_cast<long>(frames);
}

double wavSeconds(const WavFormat &format, uint64_t frames)
{
    return format.rate > 0 ? static_cast<double>(frames) / static_cast<double>(format.rate) : 0;
}

// Meaningful only once wavRead has reached the end, because frames grows with each call. A file
// that promised nothing is never called short.
bool wavCutShort(const WavFormat &format)
{
    return format.promised > 0 && format.frames < format.promised;
}
