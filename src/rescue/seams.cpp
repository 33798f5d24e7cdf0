#include "rescue/seams.h"

#include "rescue/filter.h"
#include "rescue/recover.h"

#include <algorithm>
#include <cmath>

namespace {

struct GridCell {
    long n;          // its place on the grid of whole cells
    double t;        // where its window began, in samples
    double length;   // of the byte's cells
    double phase;
    double clarity;
    int tone;        // 1 for 2400 Hz, 0 for 1200 Hz
    std::size_t byte;
    double delta;    // cells: how far its window lay after the cell began
    double variance; // of delta, from the noise
};


double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The cells of a byte from its start bit on, as heard; its place among the
// bytes is given.
void addCells(const Measured &m, std::size_t byte, std::vector<GridCell> *cells)
{
    for (int i = 1; i < byteCells; i++) {
        GridCell c{};
        c.n = i - 1;
        c.t = m.phasedStart + (i - 1) * m.phasedCell;
        c.length = m.phasedCell;
        c.phase = m.phase[i];
        c.clarity = m.clarity[i];
        c.tone = m.ones >> i & 1;
        c.byte = byte;
        cells->push_back(c);
    }
}

// Where each cell's window lay on the cell, from its phase against the
// phase of its tone around it, and less what cells of its kind (its tone,
// and the tones beside it, which ring into it) show on average.
void placeCells(std::vector<GridCell> *grid)
{
    std::vector<GridCell> &g = *grid;
    const long around = 64;
    // Running sums of each tone's phasors, weighed by clarity.
    std::vector<double> re[2], im[2];
    for (int tone = 0; tone < 2; tone++) {
        re[tone].assign(g.size() + 1, 0);
        im[tone].assign(g.size() + 1, 0);
        for (std::size_t i = 0; i < g.size(); i++) {
            double w = g[i].tone == tone ? std::min(g[i].clarity, 1e4) : 0;
            re[tone][i + 1] = re[tone][i] + w * std::cos(g[i].phase);
            im[tone][i + 1] = im[tone][i] + w * std::sin(g[i].phase);
        }
    }
    for (std::size_t i = 0; i < g.size(); i++) {
        std::size_t a = i > static_cast<std::size_t>(around) ? i - static_cast<std::size_t>(around) : 0;
        std::size_t b = std::min(g.size(), i + static_cast<std::size_t>(around) + 1);
        int tone = g[i].tone;
        double ref = std::atan2(im[tone][b] - im[tone][a], re[tone][b] - re[tone][a]);
        double cycles = tone == 1 ? 2 : 1;
        g[i].delta = std::remainder(g[i].phase - ref, 2 * rescuePi) / (2 * rescuePi * cycles);
        double clarity = std::max(g[i].clarity, 1e-3);
        g[i].variance = 1 / (2 * clarity) / (4 * rescuePi * rescuePi * cycles * cycles);
    }
    // The filters of deck and capture ring on after a change of tone for a
    // few cells, and ahead of the next: a cell's kind is its tone, how many
    // cells of it came before (up to four), and whether the next differs.
    const int kinds = 2 * 4 * 2;
    std::vector<double> byKind[kinds];
    std::vector<int> kindOf(g.size());
    int run = 0;
    for (std::size_t i = 0; i < g.size(); i++) {
        bool continues = i > 0 && g[i - 1].n == g[i].n - 1 && g[i - 1].tone == g[i].tone;
        run = continues ? std::min(run + 1, 3) : 0;
        bool changes = i + 1 < g.size() && g[i + 1].n == g[i].n + 1 && g[i + 1].tone != g[i].tone;
        kindOf[i] = g[i].tone + 2 * run + 8 * (changes ? 1 : 0);
    }
    auto kind = [&](std::size_t i) { return kindOf[i]; };
    for (std::size_t i = 0; i < g.size(); i++)
        byKind[kind(i)].push_back(g[i].delta);
    // A kind seen in a few cells only (a short block, a long run of one
    // tone) would be told by the cells it is to correct: its tone's
    // ringing is taken instead.
    double bias[kinds];
    std::vector<double> byTone[2];
    for (int k = 0; k < kinds; k++)
        byTone[k % 2].insert(byTone[k % 2].end(), byKind[k].begin(), byKind[k].end());
    for (int k = 0; k < kinds; k++)
        bias[k] = byKind[k].size() >= 40 ? median(byKind[k]) : median(byTone[k % 2]);
    for (std::size_t i = 0; i < g.size(); i++)
        g[i].delta -= bias[kind(i)];
    // A 2400 Hz cell's phase tells its place only to within half a cell:
    // the 1200 Hz cells of its byte (its start bit, at least) tell which
    // half, where the byte was placed far off.
    for (std::size_t i = 0; i < g.size();) {
        std::size_t end = i;
        double sum = 0, weight = 0;
        while (end < g.size() && g[end].byte == g[i].byte) {
            if (g[end].tone == 0) {
                sum += g[end].delta / g[end].variance;
                weight += 1 / g[end].variance;
            }
            end++;
        }
        // Within a byte a cell lies where the one before it did, to far
        // less than a quarter of a cell: each 2400 Hz cell is taken nearest
        // the last, then all of them the half nearest the 1200 Hz cells.
        double last = 0, sum1 = 0, weight1 = 0;
        bool any = false;
        for (std::size_t j = i; j < end; j++)
            if (g[j].tone == 1) {
                if (any)
                    g[j].delta += 0.5 * std::round((last - g[j].delta) / 0.5);
                last = g[j].delta;
                any = true;
                sum1 += g[j].delta / g[j].variance;
                weight1 += 1 / g[j].variance;
            }
        if (weight > 0 && weight1 > 0) {
            double half = 0.5 * std::round((sum / weight - sum1 / weight1) / 0.5);
            for (std::size_t j = i; j < end; j++)
                if (g[j].tone == 1)
                    g[j].delta += half;
        }
        i = end;
    }
}

// How far the cells after cell c of one byte lie off the grid of those
// before it, from a line through where each truly began: one slope for the
// byte (its cells are of one length), an offset for each tone (the tones
// ring differently in the filters of deck and capture), and a step after c.
// The cell at c is left out: a cut inside it mixes two sounds. Gives the
// step, in cells, and its variance from the noise; false where a side has
// too few clear cells.
bool stepAfter(const std::vector<GridCell> &g, std::size_t from, std::size_t to, std::size_t c, double *step,
               double *variance)
{
    // Unknowns: offset of 1200 Hz, offset of 2400 Hz, slope, step.
    double a[4][5] = {};
    int clearBefore = 0, clearAfter = 0;
    bool tones[2][2] = {};
    for (std::size_t j = from; j < to; j++) {
        if (j == c)
            continue;
        bool after = j > c;
        double w = 1 / g[j].variance;
        double x = static_cast<double>(g[j].n - g[c].n);
        double y = -g[j].delta;
        double row[4] = {g[j].tone == 0 ? 1.0 : 0.0, g[j].tone == 1 ? 1.0 : 0.0, x, after ? 1.0 : 0.0};
        for (int p = 0; p < 4; p++) {
            for (int q = 0; q < 4; q++)
                a[p][q] += w * row[p] * row[q];
            a[p][4] += w * row[p] * y;
        }
        (after ? clearAfter : clearBefore) += g[j].clarity > 20;
        tones[after ? 1 : 0][g[j].tone] = true;
    }
    if (clearBefore < 3 || clearAfter < 3 || !((tones[0][0] && tones[1][0]) || (tones[0][1] && tones[1][1])))
        return false;
    // A tone on one side only says nothing of the step: drop its offset.
    bool keep[4] = {tones[0][0] || tones[1][0], tones[0][1] || tones[1][1], true, true};
    int idx[4], n = 0;
    for (int p = 0; p < 4; p++)
        if (keep[p])
            idx[n++] = p;
    // Gauss-Jordan on the normal equations, with the inverse for the
    // step's variance.
    double m[4][8] = {};
    for (int p = 0; p < n; p++) {
        for (int q = 0; q < n; q++)
            m[p][q] = a[idx[p]][idx[q]];
        m[p][n + p] = 1;
    }
    double rhs[4];
    for (int p = 0; p < n; p++)
        rhs[p] = a[idx[p]][4];
    for (int p = 0; p < n; p++) {
        int pivot = p;
        for (int q = p + 1; q < n; q++)
            if (std::fabs(m[q][p]) > std::fabs(m[pivot][p]))
                pivot = q;
        if (std::fabs(m[pivot][p]) < 1e-12)
            return false;
        for (int q = 0; q < 2 * n; q++)
            std::swap(m[p][q], m[pivot][q]);
        std::swap(rhs[p], rhs[pivot]);
        double d = m[p][p];
        for (int q = 0; q < 2 * n; q++)
            m[p][q] /= d;
        rhs[p] /= d;
        for (int r = 0; r < n; r++)
            if (r != p) {
                double f = m[r][p];
                for (int q = 0; q < 2 * n; q++)
                    m[r][q] -= f * m[p][q];
                rhs[r] -= f * rhs[p];
            }
    }
    *step = rhs[n - 1];
    *variance = m[n - 1][n + n - 1];
    return true;
}

// The noise of a cell's phase is reckoned from its clarity; where more
// than noise troubles the phases (a square wave's harmonics folded down by
// a low rate, the ringing of a tape's filters), a byte's cells stray from a
// line through them further than that: the variances are scaled to how far
// they stray in a typical byte, never below the noise's.
void scaleToResiduals(std::vector<GridCell> *grid)
{
    std::vector<GridCell> &g = *grid;
    std::vector<double> ratios;
    for (std::size_t i = 0; i < g.size();) {
        std::size_t end = i;
        double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        while (end < g.size() && g[end].byte == g[i].byte) {
            double w = 1 / g[end].variance, x = static_cast<double>(g[end].n), y = -g[end].delta;
            sw += w;
            sx += w * x;
            sy += w * y;
            sxx += w * x * x;
            sxy += w * x * y;
            end++;
        }
        if (end - i >= 5) {
            double mx = sx / sw, my = sy / sw, vx = sxx / sw - mx * mx;
            double slope = vx > 1e-9 ? (sxy / sw - mx * my) / vx : 0;
            double chi = 0;
            for (std::size_t j = i; j < end; j++) {
                double r = -g[j].delta - (my + slope * (static_cast<double>(g[j].n) - mx));
                chi += r * r / g[j].variance;
            }
            ratios.push_back(chi / static_cast<double>(end - i - 2));
        }
        i = end;
    }
    double scale = std::max(1.0, median(ratios));
    for (GridCell &c : g)
        c.variance *= scale;
}

// A step far past anything the recording's own noise makes: evidence of an
// edit that counts towards a verdict on the whole recording.
bool plain(double step, double threshold) { return std::fabs(step) >= std::max(0.12, 2 * threshold); }

} // namespace

BlockGrid findSeams(const std::vector<Measured> &bytes, const Measured *leader)
{
    // Each byte's own cells from its start bit on lie on one grid: where
    // they step, the byte holds a seam. (A real machine's wait before a byte
    // moves the whole of it, and lies outside.) The leader's last cells are
    // a byte of 1s before the first, counted as byte 0 here and told apart
    // below.
    std::vector<GridCell> g;
    const std::size_t shift = leader != nullptr && leader->phased ? 1 : 0;
    if (shift > 0)
        addCells(*leader, 0, &g);
    for (std::size_t k = 0; k < bytes.size(); k++)
        if (!bytes[k].lost && bytes[k].phased)
            addCells(bytes[k], k + shift, &g);
    auto measured = [&](std::size_t byte) -> const Measured & {
        return shift > 0 && byte == 0 ? *leader : bytes[byte - shift];
    };
    // A seam is said of a byte of the block: one in the leader, of its first.
    auto of = [&](std::size_t byte) { return byte >= shift ? byte - shift : 0; };
    BlockGrid grid{{}, 0};
    std::vector<Seam> &seams = grid.seams;
    if (g.size() < 4 * byteCells)
        return grid;
    placeCells(&g);
    scaleToResiduals(&g);
    struct Found {
        std::size_t cell;
        double step, variance;
    };
    std::vector<Found> found;
    std::vector<double> steps;
    for (std::size_t i = 0; i < g.size();) {
        std::size_t end = i;
        while (end < g.size() && g[end].byte == g[i].byte)
            end++;
        Found best{g.size(), 0, 0};
        double bestZ = 0;
        for (std::size_t c = i + 1; c + 1 < end; c++) {
            double step, variance;
            if (!stepAfter(g, i, end, c, &step, &variance))
                continue;
            double z = std::fabs(step) / std::sqrt(variance);
            if (z > bestZ) {
                bestZ = z;
                best = {c, step, variance};
            }
        }
        if (best.cell < g.size()) {
            found.push_back(best);
            steps.push_back(std::fabs(best.step));
        }
        i = end;
    }
    // Between bytes: where each byte's start bit truly began and how long
    // its cells truly are, from a line through its cells; the next byte
    // lies a whole count of those cells on, however long the line waited.
    struct Placed {
        std::size_t byte;
        double start, length, variance;
        int zeros; // cells of 1200 Hz: one alone (a start bit between 1s)
                   // leaves the half cell the 2400 Hz cells lie on in doubt
    };
    std::vector<Placed> placed;
    std::vector<double> slopes;
    for (std::size_t i = 0; i < g.size();) {
        std::size_t end = i;
        double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        while (end < g.size() && g[end].byte == g[i].byte) {
            double w = 1 / g[end].variance, x = static_cast<double>(g[end].n), y = -g[end].delta;
            sw += w;
            sx += w * x;
            sy += w * y;
            sxx += w * x * x;
            sxy += w * x * y;
            end++;
        }
        double mx = sx / sw, my = sy / sw, vx = sxx / sw - mx * mx;
        double slope = vx > 1e-9 ? (sxy / sw - mx * my) / vx : 0;
        const Measured &m = measured(g[i].byte);
        double offset = my - slope * mx; // at the start bit, n = 0
        // A byte whose cells stray from their line more than their noise
        // says is placed only as well as they stray.
        double chi = 0;
        for (std::size_t j = i; j < end; j++) {
            double r = -g[j].delta - (my + slope * (static_cast<double>(g[j].n) - mx));
            chi += r * r / g[j].variance;
        }
        double worse = end - i > 2 ? std::max(1.0, chi / static_cast<double>(end - i - 2)) : 1;
        if (m.trust >= 2 * recoveryTrusted)
            slopes.push_back(slope);
        int zeros = 0;
        for (std::size_t j = i; j < end; j++)
            zeros += g[j].tone == 0;
        placed.push_back({g[i].byte, m.phasedStart + offset * m.phasedCell, m.phasedCell * (1 + slope),
                          worse * (1 / sw + mx * mx / (sw * std::max(vx, 1e-9))), zeros});
        i = end;
    }
    grid.toneOverPace = slopes.size() >= 8 ? median(slopes) : 0;
    std::vector<double> apart(placed.size(), 0), aside(placed.size(), 0);
    std::vector<bool> paired(placed.size(), false);
    std::vector<double> strays;
    for (std::size_t k = 1; k < placed.size(); k++) {
        const Placed &a = placed[k - 1], &b = placed[k];
        if (b.byte != a.byte + 1 || a.zeros < 2 || b.zeros < 2)
            continue;
        double cells = (b.start - a.start) / ((a.length + b.length) / 2);
        if (cells < 9.5 || cells > 30)
            continue;
        paired[k] = true;
        apart[k] = std::remainder(cells, 1.0);
        aside[k] = std::sqrt(a.variance + b.variance);
        strays.push_back(std::fabs(apart[k]));
    }
    double strayBetween = 1.4826 * median(strays);
    for (std::size_t k = 1; k < placed.size(); k++) {
        double threshold = std::max(0.09, std::max(8 * strayBetween, 7 * aside[k]));
        if (paired[k] && std::fabs(apart[k]) > threshold)
            seams.push_back({of(placed[k].byte), placed[k].start, apart[k], plain(apart[k], threshold)});
    }
    // How far the largest step of a byte strays where nothing happened: the
    // recording's own noise, and how well the tones' ringing is known.
    double stray = 1.4826 * median(steps);
    for (const Found &f : found) {
        double threshold = std::max(0.03, std::max(8 * stray, 8 * std::sqrt(f.variance)));
        if (std::fabs(f.step) > threshold)
            seams.push_back({of(g[f.cell].byte), g[f.cell].t, f.step, plain(f.step, threshold)});
    }
    return grid;
}
