// What the recovery decoder knows of a recording's channel: the steady
// level of each tone, the noise in each bin for each reading, the delay the
// deck puts between the tones, and how far a clear cell strays. The model
// has one owner, learning.cpp, which learns it from the carrier and from
// the bytes read clearly; every other part only reads it. The thresholds
// that tell a clear cell, a clear byte and a dropout are named here once.
#ifndef P6TAPE_RESCUE_CHANNEL_H
#define P6TAPE_RESCUE_CHANNEL_H

struct ChannelModel {
    // The steady level of each tone and of the noise in a cell.
    double amp0, amp1, noise;
    bool amp0Known;
    // The level of the last leader whose block was heard clearly: a leader
    // far from it after silence is another session's, and the tones are
    // taken at sessionScale of the levels learned.
    double carrierLevel, sessionScale;
    // The noise per sample in each bin for each reading: v01 is the 2400 Hz
    // bin of a 0, v10 the 1200 Hz bin of a 1, v00 and v11 the spread of the
    // tone that is sent.
    double v00, v01, v10, v11;
    double floor;       // the noise where there is no signal, per sample
    double filterPhase; // how far the filters turn the phase of 1200 Hz
    // How much later 1200 Hz arrives than 2400 Hz, in samples: a tape that
    // loses its highs delays the two tones by different times.
    double skew;
    // The share of a clear cell's energy that neither tone explains: the
    // recording's own noise and distortion, for a 0 and for a 1.
    double residual0, residual1;
    // How strong the tone not sent usually is in a clear cell, against the
    // one sent.
    double leak0, leak1;
    // How far a clear cell's level strays from its neighbours'.
    double spread0, spread1;
    double typicalTrust; // of the bytes lately read: how clear a clear one is here
    unsigned long bytesLearned;
};

// A cell is signal at half the steady level or more, and gone under a
// fifth of it; a clear 1 and a clear 0 are that loud and that sure.
const double signalLevel = 0.5;
const double goneLevel = 0.2;
const double clearOneLlr = 4;
const double clearZeroLlr = -8;
// A byte this sure teaches the model.
const double learningTrust = 8;

inline bool isClearOne(double llr, double level) { return llr > clearOneLlr && level > signalLevel; }
inline bool isClearZero(double llr, double level) { return llr < clearZeroLlr && level > signalLevel; }

#endif
