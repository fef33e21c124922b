// AddressSanitizer settings every native test binary is built with.

// A floating-point trap is what some tests expect to see kill a child
// process (the host may unmask exceptions); the sanitizer's own handler
// would turn it into an abort with a report instead.
extern "C" const char *__asan_default_options() { return "handle_sigfpe=0"; }
