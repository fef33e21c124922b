// What the fuzz target needs to know about the one module it is linked
// with. Each module's target links one facts file and one partners file.
#pragma once

#include "model.h"

extern const VariantFacts fuzz_variant;

// Puts the partner handles back to their state at module load.
void fuzz_reset_partners();

// Reads the partner handles; false when the module has none.
bool fuzz_read_partners(HWND *vantiq_window, HWND *orrelin_window);
