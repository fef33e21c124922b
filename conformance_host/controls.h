// Controls: module builds broken on purpose, one rule each, that the usual
// checks must fail for that rule and nothing else.
#pragma once

#include <stdint.h>

#include <string>

#include "report.h"

typedef void (*ModuleChecks)(const std::string &path, uint32_t seed);

// Whether the file name (without .auf) names a control this host knows.
bool is_known_control(const std::string &path);

// Runs checks on the broken module at path and reports one check: every
// failure must be of the control's rule, and there must be one.
void run_control(const std::string &path, uint32_t seed, ModuleChecks checks);

// After the controls have run: each control's checks must fail the verdict
// of every control whose rule prints other words, and the sound modules'
// checks (sound, with no control's failures) every control's verdict.
void check_controls_apart(const CheckTally &sound);

// The controls this host knows, for its usage text.
std::string known_controls();
