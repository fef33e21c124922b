// The runs that step every instruction of the module: what they play and
// what they check beside the play.
#pragma once

#include "host.h"

// The play of a run: the worked one, or, where every instruction is
// stepped, smaller images, which keep the stepping within seconds.
RunPlan run_plan(bool stepped);

// Steps every instruction of every call from now on, and says how the
// images are made smaller.
void start_stepped_run(const RunPlan &plan);

// After the play: the module's instructions were stepped (every call to
// its return, or the run would have ended there); with handlers_expected,
// its exception frames' handlers ran, stepped too.
void check_stepped_run(bool handlers_expected);
