// The control beside the refused probes: a front-end file (compiled as one of src/app's, from the
// same place) that includes the public header and the front ends' own headers compiles, so that
// the refusals come from the guard and not from a probe that could never compile.
#include "app/whole_number.h"
#include "bspconvert/bspconvert.h"
#include "platform/file_io.h"

#include <string>

std::string engineDoorProbe() { return std::string(bspconvert::version()); }
