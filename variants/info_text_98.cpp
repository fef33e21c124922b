// Information text of the module for host version 98 and later:
// "Duoscope version 0.10(98以降用)" in code page 932,
// with the version (here 0.10) taken from version.txt.
#include "core/view_state.h"

const char info_text[] =
    "Duoscope version " DUOSCOPE_VERSION "(98\x88\xc8\x8d\x7e\x97\x70)";
