// The platform seam for the modules: the real Win32 API.
#pragma once

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

// Every call between host and plug-in uses the 32-bit C convention.
#define HOST_CALL __cdecl
