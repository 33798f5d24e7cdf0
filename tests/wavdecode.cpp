// Test helper: writes the bytes that p6check's WAV decoder hears in a
// recording, so that scripts can compare them with the tape byte for byte.
// usage: wavdecode IN.wav OUT.cas   (status 1 when the phase was inverted)
#include "signal/subcpu.h"

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: wavdecode IN.wav OUT.cas\n");
        return 2;
    }
    std::FILE *in = std::fopen(argv[1], "rb");
    if (in == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    WavFormat format;
    DecodedTape decoded;
    std::string why;
    int result = decodeWav(in, &format, &decoded, &why);
    std::fclose(in);
    if (result != wavOk) {
        std::fprintf(stderr, "%s: %s\n", argv[1], why.c_str());
        return 2;
    }
    std::FILE *out = std::fopen(argv[2], "wb");
    if (out == nullptr || std::fwrite(decoded.bytes.data(), 1, decoded.bytes.size(), out) !=
                              decoded.bytes.size() ||
        std::fclose(out) != 0) {
        std::perror(argv[2]);
        return 2;
    }
    return decoded.inverted || decoded.errors > 0 ? 1 : 0;
}
