// on_init for the hosts that list partner filters (98 and later, and 97).
#include "core/pointer.h"

int HOST_CALL on_init(FilterTable *filter) {
  view_state.own_window = filter->tool_window;
  find_partners(filter);
  return 1;
}
