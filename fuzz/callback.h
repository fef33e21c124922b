// One call of the host into the plug-in, as decoded from a fuzz input.
#pragma once

#include <vector>

#include "core/host.h"
#include "tests/cases/host_callback_behaviours.h"

// CALL_HOST_CHANGE is no call into the plug-in: the host makes one change
// of the shared call-back table (its record, its answers, and the
// notifications that change makes it send) from inside a service.
enum CallbackKind {
  CALL_INIT,
  CALL_PROCESS,
  CALL_MESSAGE,
  CALL_EXIT,
  CALL_HOST_CHANGE
};

struct Callback {
  CallbackKind kind = CALL_INIT;
  UINT message = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  EditHandle edit = nullptr;
  HWND window = nullptr;
  HostCallbackChange change = CALLBACK_SIZES_LARGER;
};

// The calls made back into the plug-in during one top-level call: by a
// partner while it handles a message sent to it, and, with from_services,
// by the host from inside each of its services before it returns. The
// n-th delivery runs the n-th entry, deliveries past the end run nothing.
struct Reentry {
  std::vector<Callback> calls;
  bool from_services = false;
  size_t next = 0;
};
