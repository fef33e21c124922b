// Information text of the module for host version 97:
// "Duoscope version 0.10(97用)" in code page 932,
// with the version (here 0.10) taken from version.txt.
#include "core/view_state.h"

const char info_text[] = "Duoscope version " DUOSCOPE_VERSION "(97\x97\x70)";
