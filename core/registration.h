// The module's one export: the host finds it by this undecorated name and
// calls it with the host calling convention; our own drivers call it here.
#pragma once

#include "host.h"

// The address of the module's filter table, the same on every call.
extern "C" const FilterTable *HOST_CALL GetFilterTable();

// The filter's name as the host lists it, which the table points at.
extern const char filter_name[];
