#include "rescue/survey.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct Survey {
    double rate;
    long window; // samples: 20 ms
    std::vector<float> samples;
    std::vector<double> hz, level;
    double peak;
};

void *startSurvey(const WavFormat &format, int)
{
    Survey *s = new Survey{};
    s->rate = static_cast<double>(format.rate);
    s->window = std::max(1L, format.rate / 50);
    s->samples.reserve(static_cast<std::size_t>(s->window));
    s->peak = 0;
    return s;
}

// Crossings of the window's mean, counted once a swing has passed a tenth
// of its level, so that noise on the line is not counted.
void surveyWindow(Survey *s, double rate)
{
    const std::vector<float> &left = s->samples;
    double window = static_cast<double>(left.size());
    double mean = 0, power = 0;
    for (float v : left)
        mean += v;
    mean /= window;
    for (float v : left)
        power += (v - mean) * (v - mean);
    double rms = std::sqrt(power / window), hysteresis = 0.1 * rms;
    int side = 0;
    long crossings = 0;
    for (float v : left) {
        double x = v - mean;
        int now = x > hysteresis ? 1 : x < -hysteresis ? -1 : side;
        crossings += side != 0 && now != side;
        side = now;
    }
    s->hz.push_back(static_cast<double>(crossings) * 0.5 * rate / window);
    s->level.push_back(rms);
    s->peak = std::max(s->peak, rms);
}

void feedSurvey(void *state, const float *left, const float *, std::size_t count)
{
    Survey *s = static_cast<Survey *>(state);
    for (std::size_t i = 0; i < count; i++) {
        s->samples.push_back(left[i]);
        if (static_cast<long>(s->samples.size()) == s->window) {
            surveyWindow(s, s->rate);
            s->samples.clear();
        }
    }
}

void finishSurvey(void *state, const WavFormat &format, DecodedTape *out)
{
    Survey *s = static_cast<Survey *>(state);
    ToneSurvey &survey = out->tone;
    survey = ToneSurvey{};
    // The longest run of loud windows whose tone stays within 3 % of where
    // the run began.
    const std::vector<double> &hz = s->hz, &level = s->level;
    std::size_t best = 0, bestFrom = 0;
    for (std::size_t from = 0; from < hz.size();) {
        std::size_t to = from;
        while (to < hz.size() && level[to] > 0.2 * s->peak && hz[to] > 0 && std::fabs(hz[to] / hz[from] - 1) < 0.03)
            to++;
        if (to - from > best) {
            best = to - from;
            bestFrom = from;
        }
        from = to > from ? to : from + 1;
    }
    if (best >= 15) {
        double sum = 0;
        for (std::size_t k = bestFrom; k < bestFrom + best; k++)
            sum += hz[k];
        survey.found = true;
        survey.hz = sum / static_cast<double>(best);
        survey.seconds = static_cast<double>(best) * static_cast<double>(s->window) / static_cast<double>(format.rate);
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
    addNumber(&p, "hz", tone.hz);
    addNumber(&p, "seconds", tone.seconds);
    addNumber(&p, "slowest", recoverySlowest);
    addNumber(&p, "fastest", recoveryFastest);
    return p;
}
