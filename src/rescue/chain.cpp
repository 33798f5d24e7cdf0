#include "rescue/chain.h"

#include "rescue/channel.h"
#include "rescue/recover.h"

#include <algorithm>
#include <cmath>

// A byte is trusted only in a chain of bytes that each follow the one
// before at the block's pace and are framed: where the pace or the framing
// breaks, samples are missing or the reading has lost its place, and the
// bytes on both sides are doubted.
void doubtBrokenChains(std::vector<Measured> *bytes)
{
    // A reading that has lost its place may frame a byte or two by chance,
    // seldom three in a row: the doubt reaches two bytes either side.
    const std::size_t reach = 2;
    std::vector<Measured> &b = *bytes;
    std::vector<bool> broken(b.size() + 1, false); // before byte k
    for (std::size_t k = 0; k < b.size(); k++)
        broken[k] = !b[k].regular || b[k].lost || b[k].framing < recoveryTrusted / 2;
    for (std::size_t k = 0; k < b.size(); k++) {
        bool near = false;
        for (std::size_t j = k > reach - 1 ? k - (reach - 1) : 0; j <= k + reach && j < b.size(); j++)
            near = near || broken[j];
        b[k].doubted = b[k].doubted || near;
    }
}

// The place of a byte of which nothing was heard.
Measured lostPlace(double start, double cell)
{
    Measured place{};
    place.start = start;
    place.cell = cell;
    place.value = 0xFF; // not a zero or a mark, which would end or begin a file
    place.lost = true;
    return place;
}

// Bytes whose framing clearly failed were read where the reading had lost
// its place: between the bytes around them lie as many places as their
// time holds. Where that is not how many were read, samples went missing
// or the reading slipped, and the places are kept as lost.
void keepPlaces(std::vector<Measured> *bytes, double spacing)
{
    std::vector<Measured> &b = *bytes;
    auto astray = [&](const Measured &m) { return m.lost || m.framing < -recoveryTrusted; };
    std::vector<Measured> out;
    std::size_t k = 0;
    while (k < b.size()) {
        if (!astray(b[k]) || out.empty()) {
            out.push_back(b[k++]);
            continue;
        }
        std::size_t end = k;
        while (end < b.size() && astray(b[end]))
            end++;
        if (end == b.size()) {
            out.insert(out.end(), b.begin() + static_cast<long>(k), b.end());
            break;
        }
        // The clock of the bytes heard well before them, as a dropout or a
        // slip draws the clock of those near it aside.
        const Measured before = out.back(), after = b[end];
        std::vector<double> cells;
        for (std::size_t j = out.size(); j-- > 0 && cells.size() < 9;)
            if (out[j].level > 0.5 && out[j].framing >= recoveryTrusted && !out[j].lost)
                cells.push_back(out[j].cell);
        double cell = after.cell;
        if (!cells.empty()) {
            std::nth_element(cells.begin(), cells.begin() + static_cast<long>(cells.size() / 2), cells.end());
            cell = cells[cells.size() / 2];
        }
        // A time close to whole places is their count; one short of it
        // lost samples.
        double paces = (after.start - before.start) / (spacing * cell);
        double whole = std::fabs(paces - std::round(paces)) < 0.15 ? std::round(paces) : std::ceil(paces);
        long places = std::max(0L, static_cast<long>(whole) - 1);
        double pace = (after.start - before.start) / static_cast<double>(places + 1);
        if (places == static_cast<long>(end - k)) {
            out.insert(out.end(), b.begin() + static_cast<long>(k), b.begin() + static_cast<long>(end));
        } else {
            out.back().doubted = true;
            for (long n = 1; n <= places && n < 1000; n++) {
                out.push_back(lostPlace(before.start + static_cast<double>(n) * pace, cell));
            }
            b[end].doubted = true;
        }
        k = end;
    }
    b = out;
}

// The margin a byte's evidence must clear grows with the damage around
// it: where many neighbours are in doubt, the noise that made them so has
// reached this one too, beyond what its own cells measured; where most of
// them are, none of the stretch is trusted. And a byte heard far less
// clearly than the clear bytes around it marks a moment when something
// happened to the recording (a splice, a fault of the capture), which
// reaches the bytes beside it too, where its level is whole; where the
// bytes around are all alike clear, half as clear is far enough to tell of
// it.
void weighByNeighbours(std::vector<Measured> *bytes)
{
    const std::size_t reach = 8;
    std::vector<Measured> &b = *bytes;
    std::vector<bool> weak(b.size()), sudden(b.size());
    std::vector<double> evidence(b.size());
    for (std::size_t k = 0; k < b.size(); k++) {
        weak[k] = b[k].doubted || b[k].evidence < recoveryTrusted;
        evidence[k] = b[k].evidence;
    }
    std::vector<double> around;
    around.reserve(2 * reach);
    for (std::size_t k = 0; k < b.size(); k++) {
        std::size_t from = k > reach ? k - reach : 0, to = std::min(b.size(), k + reach + 1), count = 0, near = 0;
        around.clear();
        for (std::size_t j = from; j < to; j++)
            if (j != k) {
                near++;
                count += weak[j];
                if (!b[j].lost)
                    around.push_back(evidence[j]);
            }
        if (!around.empty()) {
            std::nth_element(around.begin(), around.begin() + static_cast<long>(around.size() / 2), around.end());
            double typical = around[around.size() / 2];
            bool steady = true;
            for (std::size_t j = k >= 4 ? k - 4 : 0; j <= k + 4 && j < b.size(); j++)
                steady = steady && (j == k || (!b[j].lost && evidence[j] >= 0.75 * typical));
            // A dropout takes the level with it, and its doubt is its own; a
            // cut does not.
            bool whole = b[k].level > 0.85 && b[k].quietest >= signalLevel;
            steady = steady && typical > 6 * recoveryTrusted;
            sudden[k] = !b[k].lost && whole && typical > 4 * recoveryTrusted &&
                        evidence[k] < (steady ? 0.5 : 0.25) * typical;
        }
        double share = near > 0 ? static_cast<double>(count) / static_cast<double>(near) : 0;
        b[k].evidence /= 1 + 2 * std::max(0.0, share - 0.25);
        if (share > 0.5)
            b[k].doubted = true;
    }
    for (std::size_t k = 0; k < b.size(); k++)
        if (sudden[k])
            for (std::size_t j = k > 0 ? k - 1 : 0; j <= k + 1 && j < b.size(); j++)
                b[j].doubted = true;
}
