// The real module file loaded for playing fuzz inputs against it: every
// import answered by a function the caller names, and its writable
// sections kept as they were just after the load, so that each input meets
// the module as a fresh load does. Plain types only: the code that plays
// the inputs sees the simulated platform's declarations, never <windows.h>.
#pragma once

#include <stdint.h>

#include <string>

// The function the module's import dll!function is to call, or null.
typedef void *(*ImportAnswer)(const char *dll, const char *function);

// Loads the module at path with the system's loader, points every import
// at answer's function, asks GetFilterTable for the table through the
// checking thunk and keeps a copy of the writable sections as they are
// then. False, with the reason in *error, when the module does not load,
// an import has no answer (none may reach the real system), or the table
// lies outside the module.
bool replay_load_module(const std::string &path, ImportAnswer answer,
                        std::string *error);

// The address GetFilterTable gave.
uint32_t replay_module_table();

// Puts the writable sections back as they were just after the load.
void replay_restore_module();

void replay_unload_module();
