#pragma once

#include "analysis/fold_options.h"

// How the analysis layer's messages name the options in these tests: as the command line's
// flags, so that they read as the command line words them.
constexpr Field_Names testNames = {"-n",         "--seed",       "--gu",    "--min-loop",
                                   "--max-span", "--constraint", "--count", "--uniform",
                                   "--all",      "--max",        "--mea",   "--dot-plot"};
