#include "rescue/survey.h"

#include <algorithm>
#include <cmath>
#include <vector>

bool surveyTones(WavStream *stream, ToneSurvey *survey)
{
    *survey = ToneSurvey{};
    const WavFormat &f = stream->format;
    const long window = std::max(1L, f.rate / 50); // 20 ms
    std::vector<float> left(static_cast<std::size_t>(window)), right(static_cast<std::size_t>(window));
    std::vector<double> hz, level;
    double peak = 0;
    long got;
    while ((got = wavRead(stream, left.data(), right.data(), window)) == window) {
        // Crossings of the window's mean, counted once a swing has passed
        // a tenth of its level, so that noise on the line is not counted.
        double mean = 0, power = 0;
        for (float v : left)
            mean += v;
        mean /= static_cast<double>(window);
        for (float v : left)
            power += (v - mean) * (v - mean);
        double rms = std::sqrt(power / static_cast<double>(window)), hysteresis = 0.1 * rms;
        int side = 0;
        long crossings = 0;
        for (float v : left) {
            double x = v - mean;
            int now = x > hysteresis ? 1 : x < -hysteresis ? -1 : side;
            crossings += side != 0 && now != side;
            side = now;
        }
        hz.push_back(static_cast<double>(crossings) * 0.5 * static_cast<double>(f.rate) / static_cast<double>(window));
        level.push_back(rms);
        peak = std::max(peak, rms);
    }
    if (got < 0)
        return false;
    // The longest run of loud windows whose tone stays within 3 % of where
    // the run began.
    std::size_t best = 0, bestFrom = 0;
    for (std::size_t from = 0; from < hz.size();) {
        std::size_t to = from;
        while (to < hz.size() && level[to] > 0.2 * peak && hz[to] > 0 && std::fabs(hz[to] / hz[from] - 1) < 0.03)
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
        survey->found = true;
        survey->hz = sum / static_cast<double>(best);
        survey->seconds = static_cast<double>(best) * static_cast<double>(window) / static_cast<double>(f.rate);
    }
    return true;
}
