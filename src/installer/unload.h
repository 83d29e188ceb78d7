// Unload: a second run of the program takes the resident copy out again,
// from the UnloadRecord the copy hands out.
#pragma once

#include "installer/cmdline.h"

// Returns the exit code: 0 after a successful unload, 1 after a failure.
int unload_run(const Options& opt);
