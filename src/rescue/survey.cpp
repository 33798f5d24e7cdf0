#include "rescue/survey.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The survey counts a tone's crossings in windows of 20 ms, every other
// one, in one pass: a swing counts once it passes a tenth of the level of
// the window before, around that window's mean, so that noise on the line
// is not counted. A carrier even twice too fast keeps seven samples a cycle
// at 16 kHz, which is enough for its crossings: from there up, only every
// so many samples are looked at. The survey runs beside the rescue on
// every recording, and costs it little so.
struct Survey {
    double rate;      // of the samples looked at
    std::size_t step; // input samples from one looked at to the next
    std::size_t skip; // input samples to pass over before the next one
    long window;      // samples looked at in 20 ms
    long filled;
    bool surveying;   // this window is surveyed, the next one not
    double sum, squares;
    long crossings;
    int side;
    float mean, hysteresis; // of the last window surveyed
    // The samples between crossings: a steady tone's are all alike, a
    // file's bytes mix the half cycles of both tones.
    long sinceCrossing;
    double intervals, intervalSquares;
    long intervalCount;
    std::vector<double> hz, level;
    std::vector<bool> steady;
    double peak;
};

void *startSurvey(const WavFormat &format, int)
{
    Survey *s = new Survey{};
    s->step = static_cast<std::size_t>(std::max(1L, format.rate / 16000));
    s->rate = static_cast<double>(format.rate) / static_cast<double>(s->step);
    s->window = std::max(1L, static_cast<long>(s->rate / 50));
    s->surveying = true;
    return s;
}

void endWindow(Survey *s)
{
    if (s->surveying) {
        double window = static_cast<double>(s->window);
        double mean = s->sum / window;
        double rms = std::sqrt(std::max(0.0, s->squares / window - mean * mean));
        s->hz.push_back(static_cast<double>(s->crossings) * 0.5 * s->rate / window);
        s->level.push_back(rms);
        double n = static_cast<double>(s->intervalCount);
        double meanInterval = n > 0 ? s->intervals / n : 0;
        double spread = n > 1 ? std::sqrt(std::max(0.0, s->intervalSquares / n - meanInterval * meanInterval)) : 1e9;
        s->steady.push_back(n >= 8 && spread < 0.2 * meanInterval + 0.6);
        s->peak = std::max(s->peak, rms);
        s->mean = static_cast<float>(mean);
        s->hysteresis = static_cast<float>(0.1 * rms);
    }
    s->surveying = !s->surveying;
    s->filled = 0;
    s->sum = s->squares = 0;
    s->crossings = 0;
    s->intervals = s->intervalSquares = 0;
    s->intervalCount = 0;
}

void feedSurvey(void *state, const float *left, const float *, std::size_t count)
{
    Survey *s = static_cast<Survey *>(state);
    std::size_t i = s->skip;
    while (i < count) {
        long room = s->window - s->filled;
        std::size_t ahead = (count - i + s->step - 1) / s->step;
        long take = static_cast<long>(std::min<std::size_t>(static_cast<std::size_t>(room), ahead));
        if (s->surveying) {
            double sum = s->sum, squares = s->squares, intervals = s->intervals, intervalSquares = s->intervalSquares;
            long crossings = s->crossings, since = s->sinceCrossing, intervalCount = s->intervalCount;
            int side = s->side;
            const float mean = s->mean, hysteresis = s->hysteresis;
            for (long k = 0; k < take; k++, i += s->step) {
                float v = left[i], x = v - mean;
                sum += v;
                squares += static_cast<double>(v) * v;
                int now = x > hysteresis ? 1 : x < -hysteresis ? -1 : side;
                bool crossed = side != 0 && now != side;
                crossings += crossed;
                since++;
                if (crossed) {
                    if (crossings > 1) {
                        intervals += static_cast<double>(since);
                        intervalSquares += static_cast<double>(since) * static_cast<double>(since);
                        intervalCount++;
                    }
                    since = 0;
                }
                side = now;
            }
            s->sum = sum;
            s->squares = squares;
            s->crossings = crossings;
            s->side = side;
            s->sinceCrossing = since;
            s->intervals = intervals;
            s->intervalSquares = intervalSquares;
            s->intervalCount = intervalCount;
        } else {
            i += static_cast<std::size_t>(take) * s->step;
        }
        s->filled += take;
        if (s->filled == s->window)
            endWindow(s);
    }
    s->skip = i - count;
}

void finishSurvey(void *state, const WavFormat &, DecodedTape *out)
{
    Survey *s = static_cast<Survey *>(state);
    ToneSurvey &survey = out->tone;
    survey = ToneSurvey{};
    // The longest run of loud windows of one steady tone (its half cycles
    // all alike, as a leader's are and a file's bytes are not) that stays
    // within 3 % of where the run began.
    const std::vector<double> &hz = s->hz, &level = s->level;
    std::size_t best = 0, bestFrom = 0;
    for (std::size_t from = 0; from < hz.size();) {
        std::size_t to = from;
        while (to < hz.size() && s->steady[to] && level[to] > 0.2 * s->peak && hz[to] > 0 &&
               std::fabs(hz[to] / hz[from] - 1) < 0.03)
            to++;
        if (to - from > best) {
            best = to - from;
            bestFrom = from;
        }
        from = to > from ? to : from + 1;
    }
    if (2 * best >= 15) {
        double sum = 0;
        for (std::size_t k = bestFrom; k < bestFrom + best; k++)
            sum += hz[k];
        survey.found = true;
        survey.hz = sum / static_cast<double>(best);
        survey.seconds = 2 * static_cast<double>(best) * static_cast<double>(s->window) / s->rate;
    }
    delete s;
}

} // namespace

const TapeDecoder surveyDecoder = {"survey", 0, startSurvey, feedSurvey, finishSurvey};

Problem nothingHeard(const ToneSurvey &tone)
{
    double speed = tone.hz / 2400;
    if (!tone.found || speed < 0.5 || speed > 2)
        return problemOf(problemNoCarrier);
    Problem p = problemOf(speed < recoverySlowest || speed > recoveryFastest ? problemCarrierOffSpeed
                                                                             : problemNoHeaderAfterCarrier);
    addNumber(&p, pv::hz, tone.hz);
    addNumber(&p, pv::seconds, tone.seconds);
    addNumber(&p, pv::slowest, recoverySlowest);
    addNumber(&p, pv::fastest, recoveryFastest);
    return p;
}
