#include "rescue/seams.h"

#include "rescue/filter.h"
#include "rescue/recover.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Kept small: a block holds eleven of them for every byte.
struct GridCell {
    double t;           // where its window began, in samples
    float re, im;       // its tone's phase, a unit phasor
    float clarity;
    float delta;        // cells: how far its window lay after the cell began
    float variance;     // of delta, from the noise
    std::uint32_t byte;
    std::int8_t n;      // its place among the byte's cells from the start bit
    std::int8_t tone;   // 1 for 2400 Hz, 0 for 1200 Hz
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
        c.n = static_cast<std::int8_t>(i - 1);
        c.t = m.phasedStart + (i - 1) * m.phasedCell;
        c.re = m.phaseRe[i];
        c.im = m.phaseIm[i];
        c.clarity = m.clarity[i];
        c.tone = static_cast<std::int8_t>(m.ones >> i & 1);
        c.byte = static_cast<std::uint32_t>(byte);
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
            double w = g[i].tone == tone ? std::min(static_cast<double>(g[i].clarity), 1e4) : 0;
            re[tone][i + 1] = re[tone][i] + w * g[i].re;
            im[tone][i + 1] = im[tone][i] + w * g[i].im;
        }
    }
    for (std::size_t i = 0; i < g.size(); i++) {
        std::size_t a = i > static_cast<std::size_t>(around) ? i - static_cast<std::size_t>(around) : 0;
        std::size_t b = std::min(g.size(), i + static_cast<std::size_t>(around) + 1);
        int tone = g[i].tone;
        // The cell's phase against the tone's around it.
        double rr = re[tone][b] - re[tone][a], ri = im[tone][b] - im[tone][a];
        double turned = std::atan2(g[i].im * rr - g[i].re * ri, g[i].re * rr + g[i].im * ri);
        double cycles = tone == 1 ? 2 : 1;
        g[i].delta = static_cast<float>(turned / (2 * rescuePi * cycles));
        double clarity = std::max(static_cast<double>(g[i].clarity), 1e-3);
        g[i].variance = static_cast<float>(1 / (2 * clarity) / (4 * rescuePi * rescuePi * cycles * cycles));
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

// Solves the normal equations a x = b of n unknowns (a symmetric, positive
// where they are not singular) by a = L D L^T; gives the last unknown and
// its variance (the last diagonal element of the inverse, 1 / D[n-1]),
// false where they are singular.
bool lastOf(double a[4][4], double b[4], int n, double *value, double *variance)
{
    double l[4][4], dia[4], z[4];
    for (int j = 0; j < n; j++) {
        double dj = a[j][j];
        for (int k = 0; k < j; k++)
            dj -= l[j][k] * l[j][k] * dia[k];
        if (dj < 1e-12)
            return false;
        dia[j] = dj;
        for (int i = j + 1; i < n; i++) {
            double v = a[i][j];
            for (int k = 0; k < j; k++)
                v -= l[i][k] * l[j][k] * dia[k];
            l[i][j] = v / dj;
        }
        z[j] = b[j];
        for (int k = 0; k < j; k++)
            z[j] -= l[j][k] * z[k];
    }
    *value = z[n - 1] / dia[n - 1];
    *variance = 1 / dia[n - 1];
    return true;
}

// The largest step in one byte's cells from..to: for each cell c, how far
// the cells after it lie off the grid of those before, from a line through
// where each truly began (one slope for the byte, whose cells are of one
// length; an offset for each tone, as the tones ring differently in the
// filters of deck and capture; and the step after c). The cell at c is
// left out: a cut inside it mixes two sounds. Gives the cell, the step in
// cells and its variance from the noise, of the split most sure of its
// step; false where no split has three clear cells on each side and a tone
// on both.
bool largestStep(const std::vector<GridCell> &g, std::size_t from, std::size_t to, std::size_t *at, double *step,
                 double *variance)
{
    const std::size_t n = to - from;
    if (n < 8 || n > byteCells)
        return false;
    // Each cell's row: offset of 1200 Hz, offset of 2400 Hz, place.
    double w[byteCells], r[byteCells][3], y[byteCells];
    int clear[byteCells], tone[byteCells];
    double all[3][3] = {}, allY[3] = {};
    for (std::size_t j = 0; j < n; j++) {
        const GridCell &c = g[from + j];
        w[j] = 1 / c.variance;
        tone[j] = c.tone;
        r[j][0] = c.tone == 0 ? 1 : 0;
        r[j][1] = c.tone == 1 ? 1 : 0;
        r[j][2] = static_cast<double>(c.n);
        y[j] = -c.delta;
        clear[j] = c.clarity > 20;
        for (int p = 0; p < 3; p++) {
            for (int q = 0; q < 3; q++)
                all[p][q] += w[j] * r[j][p] * r[j][q];
            allY[p] += w[j] * y[j] * r[j][p];
        }
    }
    // Sums over the cells after each split, built from the end.
    double afterR[byteCells + 1][3] = {}, afterW[byteCells + 1] = {}, afterY[byteCells + 1] = {};
    int afterClear[byteCells + 1] = {}, afterTone[byteCells + 1][2] = {};
    for (std::size_t j = n; j-- > 0;) {
        for (int p = 0; p < 3; p++)
            afterR[j][p] = afterR[j + 1][p] + w[j] * r[j][p];
        afterW[j] = afterW[j + 1] + w[j];
        afterY[j] = afterY[j + 1] + w[j] * y[j];
        afterClear[j] = afterClear[j + 1] + clear[j];
        afterTone[j][0] = afterTone[j + 1][0] + (tone[j] == 0);
        afterTone[j][1] = afterTone[j + 1][1] + (tone[j] == 1);
    }
    int totalClear = afterClear[0], totalTone[2] = {afterTone[0][0], afterTone[0][1]};
    bool found = false;
    double bestZ = 0;
    for (std::size_t c = 1; c + 1 < n; c++) {
        int before = totalClear - afterClear[c], after = afterClear[c + 1];
        if (before < 3 || after < 3)
            continue;
        int toneBefore[2] = {totalTone[0] - afterTone[c][0], totalTone[1] - afterTone[c][1]};
        int toneAfter[2] = {afterTone[c + 1][0], afterTone[c + 1][1]};
        if (!((toneBefore[0] > 0 && toneAfter[0] > 0) || (toneBefore[1] > 0 && toneAfter[1] > 0)))
            continue;
        // The full system less the cell at c: offsets, slope, step.
        double a[4][4], b[4];
        for (int p = 0; p < 3; p++) {
            for (int q = 0; q < 3; q++)
                a[p][q] = all[p][q] - w[c] * r[c][p] * r[c][q];
            a[p][3] = a[3][p] = afterR[c + 1][p];
            b[p] = allY[p] - w[c] * y[c] * r[c][p];
        }
        a[3][3] = afterW[c + 1];
        b[3] = afterY[c + 1];
        // A tone no cell holds has no offset.
        int keep[4], k = 0;
        for (int p = 0; p < 4; p++)
            if (p >= 2 || totalTone[p] - (tone[c] == p ? 1 : 0) > 0)
                keep[k++] = p;
        double sa[4][4], sb[4];
        for (int p = 0; p < k; p++) {
            for (int q = 0; q < k; q++)
                sa[p][q] = a[keep[p]][keep[q]];
            sb[p] = b[keep[p]];
        }
        double s, v;
        if (!lastOf(sa, sb, k, &s, &v))
            continue;
        double z = std::fabs(s) / std::sqrt(v);
        if (z > bestZ) {
            bestZ = z;
            found = true;
            *at = from + c;
            *step = s;
            *variance = v;
        }
    }
    return found;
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


// The seams among the bytes from..to, said only of those from keep on; the
// leader, where given, stands before from.
void seamsOf(const std::vector<Measured> &bytes, std::size_t from, std::size_t to, std::size_t keep,
             const Measured *leader, std::vector<Seam> *out)
{
    // Each byte's own cells from its start bit on lie on one grid: where
    // they step, the byte holds a seam. (A real machine's wait before a byte
    // moves the whole of it, and lies outside.) The leader's last cells are
    // a byte of 1s before the first, counted as the byte before from here
    // and told apart below.
    std::vector<GridCell> g;
    const std::size_t shift = leader != nullptr && leader->phased ? 1 : 0;
    g.reserve((to - from + shift) * (byteCells - 1));
    if (shift > 0)
        addCells(*leader, 0, &g);
    for (std::size_t k = from; k < to; k++)
        if (!bytes[k].lost && bytes[k].phased)
            addCells(bytes[k], k - from + shift, &g);
    auto measured = [&](std::size_t byte) -> const Measured & {
        return shift > 0 && byte == 0 ? *leader : bytes[from + byte - shift];
    };
    // A seam is said of a byte of the block: one in the leader, of its first.
    auto of = [&](std::size_t byte) { return from + (byte >= shift ? byte - shift : 0); };
    std::vector<Seam> seams;
    if (g.size() < 4 * byteCells)
        return;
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
        if (!largestStep(g, i, end, &best.cell, &best.step, &best.variance))
            best.cell = g.size();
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
        int zeros = 0;
        for (std::size_t j = i; j < end; j++)
            zeros += g[j].tone == 0;
        placed.push_back({g[i].byte, m.phasedStart + offset * m.phasedCell, m.phasedCell * (1 + slope),
                          worse * (1 / sw + mx * mx / (sw * std::max(vx, 1e-9))), zeros});
        i = end;
    }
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
    for (const Seam &seam : seams)
        if (seam.byte >= keep)
            out->push_back(seam);
}

} // namespace

std::vector<Seam> findSeams(const std::vector<Measured> &bytes, const Measured *leader)
{
    // A block a few thousand bytes at a time, so that what is weighed of its
    // cells stays small; each piece with a few bytes of the one before, so
    // that no two bytes side by side are weighed apart. The recording's own
    // noise is the piece's.
    const std::size_t piece = 2048, margin = 8;
    std::vector<Seam> seams;
    for (std::size_t from = 0; from < bytes.size(); from += piece) {
        std::size_t start = from >= margin ? from - margin : 0, to = std::min(bytes.size(), from + piece);
        // A last piece too short to weigh goes with the one before.
        if (to < bytes.size() && bytes.size() - to < piece / 4)
            to = bytes.size();
        seamsOf(bytes, start, to, from, from == 0 ? leader : nullptr, &seams);
        if (to == bytes.size())
            break;
    }
    return seams;
}

