// The work of a frame, counted in instructions rather than timed.
#pragma once

#include <string>

#include "pe_image.h"

// For a new frame and for the same frame again, at a few sizes: the
// instructions of on_process within a budget drawn from the bytes the
// module must copy, and the host asked to fetch the source only for a new
// frame and to draw each image once. Every call is stepped and counted;
// module names the module in each check.
void check_work_per_frame(const PeImage &image, const std::string &module);
