// Test helper: writes a degraded copy of a WAV file that p6wav wrote, or
// makes a seed's whole recording, or scores the recovery decoder on seeds.
// usage: degradetool IN.wav DAMAGE SEED OUT.wav   (keeps IN's rate and width;
//                                                  degradetool --list names them)
//        degradetool --tape CODE LINES OUT.cas     (the tape the tests use)
//        degradetool --scenario DAMAGE SEED OUT    (OUT.cas, the seed's tape, and
//                                                  OUT.wav, its damaged recording)
//        degradetool --figures DAMAGE FIRST LAST   (per seed and in all: exact,
//                                                  flagged correct, trusted wrong)
#include "degrade.h"
#include "scenario.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool writeBytes(const std::string &path, const std::vector<unsigned char> &bytes)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "degradetool: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

unsigned number(const char *text)
{
    return static_cast<unsigned>(std::strtoul(text, nullptr, 10));
}

int figures(const std::string &damage, unsigned first, unsigned last)
{
    long exact = 0, runs = 0, flagged = 0, correct = 0, wrong = 0;
    for (unsigned seed = first; seed <= last; seed++) {
        Score s = scenario(damage, seed);
        std::printf("%s seed %u: %s, %ld of %ld correct bytes flagged, %ld wrong bytes trusted\n", damage.c_str(),
                    seed, s.exact ? "exact" : "not exact", s.flaggedCorrect, s.correct, s.wrongUnflagged);
        runs++;
        exact += s.exact;
        flagged += s.flaggedCorrect;
        correct += s.correct;
        wrong += s.wrongUnflagged;
    }
    std::printf("%s: %ld of %ld exact, %ld of %ld correct bytes flagged, %ld wrong bytes trusted\n", damage.c_str(),
                exact, runs, flagged, correct, wrong);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const std::string &name : degradations())
            std::printf("%s\n", name.c_str());
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "--tape") == 0)
        return writeBytes(argv[4], testTape(number(argv[2]), std::atoi(argv[3]))) ? 0 : 2;
    if (argc == 5 && std::strcmp(argv[1], "--figures") == 0)
        return figures(argv[2], number(argv[3]), number(argv[4]));
    if (argc == 5 && std::strcmp(argv[1], "--scenario") == 0) {
        unsigned seed = number(argv[3]);
        std::vector<unsigned char> tape = randomTape(seed);
        Audio damaged;
        if (!degrade(argv[2], seed, recordingOf(tape, playingFor(argv[2], seed)), &damaged)) {
            std::fprintf(stderr, "degradetool: no damage named %s\n", argv[2]);
            return 2;
        }
        std::string out = argv[4];
        return writeBytes(out + ".cas", tape) && writeBytes(out + ".wav", wavBytes(damaged)) ? 0 : 2;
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
    if (!degrade(argv[2], number(argv[3]), in, &out, false)) {
        std::fprintf(stderr, "degradetool: no damage named %s\n", argv[2]);
        return 2;
    }
    return writeBytes(argv[4], wavBytes(out)) ? 0 : 2;
}
