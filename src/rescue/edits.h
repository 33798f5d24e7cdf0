// Where a recording was edited: a pitch-keeping change of tempo, a splice,
// samples the capture lost. CSAVE's cells lie on one grid, so cells found
// off it (a seam) mark an edit, as does a byte found off the pace or two
// sounds faded into one another. Bytes may have been cut out or doubled
// there: the bytes at an edit are not trusted, and a recording edited all
// over is edited throughout, and trusts nothing. A tempo change splices the
// sound at a steady beat, most often where the grid holds: it is told by
// the splices heard in clear stretches falling on that beat.
#ifndef P6TAPE_RESCUE_EDITS_H
#define P6TAPE_RESCUE_EDITS_H

#include "rescue/frame.h"
#include "rescue/seams.h"
#include "signal/hearing.h"

#include <vector>

struct BlockEdits {
    int count;       // edits apart from one another
    int clear;       // of them, those in stretches heard clearly all around
    int dips;        // bytes with a cell gone quiet: dropouts
    double first;    // where the first lies, in samples
    std::vector<double> at; // where each lies, in samples
    bool throughout; // edited more than once where the sound is clear:
                     // nothing in it is trusted
    std::vector<double> marks; // edits and splices heard, in samples
    std::vector<double> fades; // of them, the splices heard in pristine stretches
    std::vector<double> clearMarks; // those heard where the sound around is clear
};

// Puts in doubt the bytes at each edit: where the state machine found the
// pace broken, where the grid steps (the seams), where a splice is heard;
// and lists them.
BlockEdits weighEdits(std::vector<Measured> *bytes, const std::vector<Seam> &seams);

// The beat, in seconds, on which a recording's splices fall, or 0 where
// they fall on none: a tempo change's.
double spliceBeat(const std::vector<HeardBlock> &blocks);

// Whether a recording was edited as a whole: its splices fall on a beat
// (given, or 0), or its edits are spread all over it. other, where given,
// is the recording's other channel, which heard the same edits.
bool editedThroughout(const std::vector<HeardBlock> &blocks, const std::vector<HeardBlock> *other, double *beat);

// Forgets the edits of one channel of a recording that its other channel
// heard clearly as one stretch: that channel's noise made them.
void witnessEdits(std::vector<HeardBlock> *blocks, const std::vector<HeardBlock> &other);

// Trusts nothing of a recording that was edited as a whole; marks each
// block so, and its tempo change where there is one.
void distrustEdited(std::vector<HeardBlock> *blocks, double beat);

// Both, for a recording of one channel.
void distrustEditedRecording(std::vector<HeardBlock> *blocks);

#endif
