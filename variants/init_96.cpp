// on_init for host version 96, which has no partner filters to find.
#include "core/view_state.h"

int HOST_CALL on_init(FilterTable *filter) {
  view_state.own_window = filter->tool_window;
  return 1;
}
