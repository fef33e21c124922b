// The checks the conformance host runs on each module file.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "session.h"

// Checks the thunk hands each mode over as named, and catches each breach.
void check_thunk(const std::vector<FpuMode> &modes);
void check_table(const std::string &path);
void check_lifecycle(const std::string &path);
void check_dispatch(const std::string &path);
void check_layouts(const std::string &path, const FpuMode &mode);
void check_pointer(const std::string &path, const FpuMode &mode);
void check_reentrancy(const std::string &path);
void check_capture(const std::string &path);
void check_legacy_capture(const std::string &path);
void check_streamed_frame(const std::string &path);
void check_fp_state_kept(const std::string &path);
void check_table_in_place(const std::string &path);
void check_service_reentry(const std::string &path);
void check_unload_without_exit(const std::string &path);
void check_random(const std::string &path, uint32_t seed, const FpuMode &mode);
