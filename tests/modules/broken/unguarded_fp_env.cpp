// A broken build for the module check: the geometry runs with no guard at
// all, in whatever x87 state the host left. The check must find its x87
// code outside every guard.
#include "core/fp_env.h"

ViewLayout guarded_compute_layout(int32_t client_width, int32_t client_height,
                                  int32_t source_width, int32_t source_height,
                                  int32_t display_width,
                                  int32_t display_height) {
  return compute_layout(client_width, client_height, source_width,
                        source_height, display_width, display_height);
}

bool guarded_map_view_point(uint32_t packed_position, const ViewRect &view_area,
                            int32_t display_width, int32_t display_height,
                            ImagePoint *point) {
  return map_view_point(packed_position, view_area, display_width,
                        display_height, point);
}
