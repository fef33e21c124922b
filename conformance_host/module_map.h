// Where a routine lies in a module, read from the linker map written beside
// it at build time. The map gives addresses at the preferred image base; the
// module may be loaded elsewhere, so the offset from that base is what a
// check keeps.
#pragma once

#include <stdint.h>

#include <string>

// The map of a module file: MODULE.map beside it, else the file of that
// name in the folder DUOSCOPE_MAPS names (the stage tests copies of the
// modules in dist/, whose maps stay in the build tree).
std::string map_path_of(const std::string &module_path);

// Whether the map can be read at all.
bool map_readable(const std::string &map_path);

// The offset of symbol from the image base the map was linked at; false,
// with the reason in error, when the map cannot be read or lacks either.
bool symbol_offset_in_map(const std::string &map_path, const char *symbol,
                          uint32_t *offset, std::string *error);
