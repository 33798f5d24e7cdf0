// What p6tape warns of once a cassette image is written: what the lenient
// HEX loader read anyway, a tape name it had to cut or that the machine
// cannot type, and what the tape model says will keep the program from
// loading or running, each as a problem of its kind.
#ifndef P6TAPE_FORMATS_CONVERSION_H
#define P6TAPE_FORMATS_CONVERSION_H

#include "formats/hex.h"
#include "model/problem.h"

#include <vector>

// The problems of converting image for mode (1, 2 or 5; any other value is
// 2) with the six-byte tape name; longName is the name as given where it
// was cut, else nullptr.
std::vector<Problem> conversionProblems(const HexImage &image, const unsigned char name[6], const char *longName,
                                        int mode);

#endif
