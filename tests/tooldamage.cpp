// The damages an outside program does to a recording, as users meet them:
// a player's or an editor's tempo change that keeps the pitch (sox tempo),
// and the codecs a recording passes through on its way (GSM and AMR-NB on a
// phone line, MP3 and Opus at low rates). Each runs the real program on a
// WAV file in a scratch folder and reads back what it made.
#include "degrade.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

bool have(const std::string &program)
{
    return std::system(("command -v " + program + " > /dev/null 2>&1").c_str()) == 0;
}

bool soxHas(const std::string &format)
{
    return std::system(("sox --help-format " + format + " 2>/dev/null | grep -q 'Format: " + format + "'").c_str()) == 0;
}

bool writeWav(const std::string &path, const std::vector<float> &x, long rate)
{
    Audio audio{rate, 16, {x}};
    std::vector<unsigned char> bytes = wavBytes(audio);
    std::FILE *f = std::fopen(path.c_str(), "wb");
    bool ok = f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return f != nullptr && std::fclose(f) == 0 && ok;
}

// Runs command in a scratch folder that holds in.wav, and reads out.wav.
// sox runs with -R: its dither is otherwise drawn afresh each time, and a
// seed must make the same recording every time.
bool run(const std::string &command, std::vector<float> *x, long *rate)
{
    char folder[] = "/tmp/p6tape-tool-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return false;
    std::string dir = folder;
    bool ok = writeWav(dir + "/in.wav", *x, *rate) &&
              std::system(("cd " + dir + " && (" + command + ") > /dev/null 2>&1").c_str()) == 0;
    Audio back;
    ok = ok && readAudio(dir + "/out.wav", &back) && back.bits == 16 && !back.channels.empty();
    std::system(("rm -rf " + dir).c_str());
    if (!ok)
        return false;
    *x = back.channels[0];
    *rate = back.rate;
    return true;
}

} // namespace

bool toolAtHand(const DamageKind &kind)
{
    if (kind.tool == nullptr)
        return true;
    std::string tool = kind.tool;
    if (tool == "opusenc")
        return have("opusenc") && have("opusdec") && have("sox");
    if (!have("sox"))
        return false;
    if (kind.name == "amr-nb")
        return soxHas("amr-nb");
    if (kind.name == "mp3 32 kbit/s")
        return soxHas("mp3");
    return true;
}

bool throughTool(const std::string &name, double draw, std::vector<float> *x, long *rate)
{
    // Written plainly, 16 bits mono, as sox and the codecs read it.
    const std::string plain = " -b 16 -e signed -c 1 -t wavpcm out.wav";
    if (name == "tempo") {
        // A player's speed control or an editor's "change tempo": mostly
        // a few per cent, now and then a quarter.
        double factor = draw < 0.7 ? (draw < 0.35 ? 0.97 + 0.025 * draw / 0.35 : 1.005 + 0.025 * (draw - 0.35) / 0.35)
                                   : draw < 0.85 ? 0.75 : 1.25;
        char command[200];
        std::snprintf(command, sizeof command, "sox -R in.wav%s tempo %.4f", plain.c_str(), factor);
        return run(command, x, rate);
    }
    if (name == "gsm")
        return run("sox -R in.wav -r 8000 -c 1 mid.gsm && sox -R mid.gsm" + plain, x, rate);
    // A phone's AMR-NB at its full 12.2 kbit/s.
    if (name == "amr-nb")
        return run("sox -R in.wav -r 8000 -c 1 -t amr-nb -C 7 mid.amr && sox -R -t amr-nb mid.amr" + plain, x, rate);
    if (name == "mp3 32 kbit/s")
        return run("sox -R in.wav -C 32 mid.mp3 && sox -R mid.mp3" + plain, x, rate);
    if (name == "opus") {
        int kbits = 16 + static_cast<int>(8.999 * draw);
        return run("opusenc --quiet --bitrate " + std::to_string(kbits) + " in.wav mid.opus && opusdec --quiet "
                   "--rate 48000 mid.opus mid.wav && sox -R mid.wav" + plain,
                   x, rate);
    }
    return false;
}
