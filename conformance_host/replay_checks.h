// The fuzz inputs played against a real module file under Wine, judged by
// the same model as the native fuzz target.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "checked_call.h"

// Plays every kept input of the module (kept_folder/corpus/<module>/ and
// kept_folder/regressions/, each folder's files sorted by name), then a
// sample of the batch generated from seed, one check each, the careless
// processor states of modes taken in turn.
void check_replay(const std::string &path, const std::string &kept_folder,
                  uint32_t seed, const std::vector<FpuMode> &modes);
