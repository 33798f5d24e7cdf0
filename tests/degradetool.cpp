// Test helper: writes a degraded copy of a WAV file that p6wav wrote.
// usage: degradetool IN.wav DAMAGE SEED OUT.wav   (degradetool --list names them)
//        degradetool --tape CODE LINES OUT.cas     (the tape the tests use)
#include "degrade.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char *argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const std::string &name : degradations())
            std::printf("%s\n", name.c_str());
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "--tape") == 0) {
        std::vector<unsigned char> tape = testTape(std::strtoul(argv[2], nullptr, 10), std::atoi(argv[3]));
        std::FILE *f = std::fopen(argv[4], "wb");
        if (f == nullptr || std::fwrite(tape.data(), 1, tape.size(), f) != tape.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "degradetool: cannot write %s\n", argv[4]);
            return 2;
        }
        return 0;
    }
    if (argc != 5) {
        std::fprintf(stderr, "usage: degradetool IN.wav DAMAGE SEED OUT.wav\n");
        return 2;
    }
    Audio in, out;
    if (!readAudio(argv[1], &in)) {
        std::fprintf(stderr, "degradetool: cannot read %s\n", argv[1]);
        return 2;
    }
    if (!degrade(argv[2], static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)), in, &out)) {
        std::fprintf(stderr, "degradetool: no damage named %s\n", argv[2]);
        return 2;
    }
    std::vector<unsigned char> bytes = wavBytes(out);
    std::FILE *f = std::fopen(argv[4], "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "degradetool: cannot write %s\n", argv[4]);
        return 2;
    }
    return 0;
}
