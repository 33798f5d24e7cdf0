// A tape as a real PC-6001's CSAVE writes it, for the generator: the line
// stays at mark until the next byte is ready, so a byte follows the one
// before after 3 stop cells or more (a fourth now and then, in patterns
// and at random); byte starts stray a little from the whole-cell grid; the
// leader before a file's data is of any length; and the tape runs a little
// off speed. Everything is drawn from the seed.
#include "degrade.h"

#include "model/tape.h"
#include "noise.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

const double pi = 3.14159265358979323846;

// A cell of the line: a 1 (two cycles of 2400 Hz) or a 0 (one of 1200 Hz),
// from start for length seconds; or silence.
struct Piece {
    double start, length;
    int kind; // 1, 0, or -1 for silence
};

struct Line {
    std::vector<Piece> pieces;
    double cell;
    double t;
    std::vector<double> *byteTimes;

    void add(int kind, double length)
    {
        pieces.push_back({t, length, kind});
        t += length;
    }
    // The last piece ends at the given time instead: a byte's start that
    // strays from the grid takes its time from the stop cell before it.
    void endLastAt(double at)
    {
        if (pieces.empty() || at <= pieces.back().start + 0.5 * pieces.back().length)
            return;
        pieces.back().length = at - pieces.back().start;
        t = at;
    }
};

void carrier(Line *line, double seconds)
{
    for (long n = std::lround(seconds * 1200); n > 0; n--)
        line->add(1, line->cell);
}

} // namespace

std::vector<int> machineSpacings(std::size_t count, unsigned seed)
{
    // Stretches of bytes, each with its own way of waiting: a fourth stop
    // cell every 9 or 10 bytes, every 2 or 3, now and then at random, or
    // never; now and then a fifth.
    Noise noise(seed * 2246822519u + 3);
    std::vector<int> cells;
    double share = 0.05 + 0.25 * noise.uniform();
    while (cells.size() < count) {
        auto length = static_cast<std::size_t>(10 + 140 * noise.uniform());
        double kind = noise.uniform();
        int period = kind < 0.35 ? 9 + static_cast<int>(2 * noise.uniform())
                     : kind < 0.6 ? 2 + static_cast<int>(2 * noise.uniform())
                                  : 0;
        int phase = static_cast<int>(10 * noise.uniform());
        for (std::size_t k = 0; k < length && cells.size() < count; k++) {
            bool longer = period > 0 ? (static_cast<int>(k) + phase) % period == 0 && noise.uniform() < 0.95
                          : kind < 0.85 ? noise.uniform() < share
                                        : false;
            int spacing = longer ? 13 : 12;
            if (noise.uniform() < 0.001)
                spacing = 14;
            cells.push_back(spacing);
        }
    }
    return cells;
}

Timing machineTiming(unsigned seed)
{
    Noise noise(seed * 2654435761u + 17);
    Timing m;
    m.machine = true;
    m.speed = 1 + 0.02 * (noise.uniform() - 0.5);
    m.jitter = 0.004 + 0.011 * noise.uniform();
    m.dataLeader = 0.3 + 0.7 * noise.uniform();
    m.afterData = 0.02 + 0.3 * noise.uniform();
    m.between = 0.3 + 2.5 * noise.uniform();
    m.pattern = seed;
    return m;
}

Audio machineRecording(const std::vector<unsigned char> &tape, const Playing &p, std::vector<double> *byteTimes)
{
    const Timing &m = p.timing;
    std::vector<int> spacings = m.spacings.empty() ? machineSpacings(tape.size(), m.pattern) : m.spacings;
    Noise noise(m.pattern * 40503u + 11);
    Line line{{}, 1 / (1200 * m.speed), 0, byteTimes};
    if (byteTimes != nullptr)
        byteTimes->clear();
    std::size_t k = 0; // bytes so far, for the spacings
    auto bytes = [&](std::size_t from, std::size_t size) {
        // The grid runs from the first start bit; each byte strays from it
        // by its own jitter, the stop cells before it taking up the rest.
        double grid = line.t;
        for (std::size_t i = 0; i < size; i++) {
            if (i > 0)
                grid += spacings[(k - 1) % spacings.size()] * line.cell;
            double start = grid + m.jitter * noise.normal() * line.cell;
            line.endLastAt(start);
            if (byteTimes != nullptr)
                byteTimes->push_back(line.t);
            unsigned char value = tape[from + i];
            line.add(0, line.cell);
            for (int b = 0; b < 8; b++)
                line.add(value >> b & 1, line.cell);
            int stops = spacings[k % spacings.size()] - 9;
            for (int s = 0; s < stops; s++)
                line.add(1, line.cell);
            k++;
        }
    };
    bool first = true;
    for (const TapeFile &file : splitTape(tape.data(), tape.size())) {
        line.add(-1, first ? 0.5 : m.between);
        first = false;
        carrier(&line, p.leader);
        bytes(file.header, file.data - file.header);
        if (file.next > file.data) {
            carrier(&line, m.dataLeader);
            bytes(file.data, file.next - file.data);
        }
        carrier(&line, m.afterData);
    }
    line.add(-1, 0.5);

    Audio audio;
    audio.rate = p.rate;
    audio.bits = p.bits;
    std::vector<float> x(static_cast<std::size_t>(std::ceil(line.t * static_cast<double>(p.rate))) + 1, 0.0f);
    const double peak = 0.9;
    for (const Piece &piece : line.pieces) {
        if (piece.kind < 0)
            continue;
        auto from = static_cast<std::size_t>(std::ceil(piece.start * static_cast<double>(p.rate)));
        double end = (piece.start + piece.length) * static_cast<double>(p.rate);
        int cycles = piece.kind == 1 ? 2 : 1;
        for (std::size_t n = from; static_cast<double>(n) < end && n < x.size(); n++) {
            // The phase within the piece's cycles, each starting with its low half.
            double phase = std::fmod((static_cast<double>(n) / static_cast<double>(p.rate) - piece.start) /
                                         piece.length * cycles,
                                     1.0);
            double v = p.sine ? -std::sin(2 * pi * phase) : phase < 0.5 ? -1.0 : 1.0;
            x[n] = static_cast<float>(peak * v);
        }
    }
    if (p.bits == 8)
        for (float &v : x)
            v = static_cast<float>(std::lround(v * 127) / 128.0);
    audio.channels = {x};
    return audio;
}

std::vector<int> realSpacings(const std::string &path)
{
    std::vector<int> cells;
    std::FILE *f = std::fopen(path.c_str(), "r");
    if (f == nullptr)
        return cells;
    char text[200];
    while (std::fgets(text, sizeof text, f) != nullptr) {
        int byte = 0, spacing = 0;
        if (text[0] != '#' && std::sscanf(text, "%d %d", &byte, &spacing) == 2 && spacing >= 12 && spacing <= 20)
            cells.push_back(spacing);
    }
    std::fclose(f);
    return cells;
}
