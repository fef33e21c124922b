// A minimal PNG writer: 8-bit RGB, stored (uncompressed) deflate blocks.
#pragma once

#include <string>

#include "pixels.h"

bool write_png(const std::string &path, const Screenshot &shot);
