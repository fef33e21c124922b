// Each host service the module calls, in turn, calls back into the plug-in
// before it returns: with MSG_RELEASE, MSG_RESET and the other messages and
// callbacks a host may send from there. The module must not touch a buffer
// that went away, must not leak or allocate twice, and must draw again on
// the first frame after a MSG_RESET.
#include <tuple>

#include "core/pointer.h"
#include "fixture.h"

namespace {

const int HOST_VERSION = EXPECTED_HOST_VERSION;

// The services each module calls (its host's version decides).
std::vector<std::string> services_called() {
  std::vector<std::string> all = {"edit_is_open", "current_frame",
                                  "active_query"};
  if (HOST_VERSION == 98) {
    all.insert(all.end(), {"filter_window_shown", "query_sys_info", "filter_at",
                           "display_image", "source_image"});
  } else {
    all.push_back("legacy_frame_image");
  }
  if (HOST_VERSION == 97) {
    all.push_back("filter_at");
  }
  return all;
}

struct Reentry {
  const char *name;
  UINT message; // 0: on_process, 1: on_init, 2: on_exit
  WPARAM wparam;
};

const UINT REENTER_PROCESS = 0;
const UINT REENTER_INIT = 1;
const UINT REENTER_EXIT = 2;

const Reentry REENTRIES[] = {
    {"MSG_RELEASE", MSG_RELEASE, 0},
    {"MSG_RESET", MSG_RESET, 0},
    {"MSG_VISIBILITY", MSG_VISIBILITY, 0},
    {"MSG_PREPARE", MSG_PREPARE, 0},
    {"WM_PAINT", WM_PAINT, 0},
    {"MSG_REDRAW", MSG_REDRAW, 0},
    {"WM_LBUTTONDOWN", WM_LBUTTONDOWN, MK_LBUTTON},
    {"on_process", REENTER_PROCESS, 0},
    {"on_init", REENTER_INIT, 0},
    {"on_exit", REENTER_EXIT, 0},
};

std::ostream &operator<<(std::ostream &out, const Reentry &reentry) {
  return out << reentry.name;
}

typedef std::tuple<std::string, Reentry> Case;

class ServiceReentry : public ModuleTest,
                       public testing::WithParamInterface<Case> {
protected:
  HWND partner = nullptr;
  std::vector<FilterTable> records;
  bool reentering = false;
  int reentries = 0;

  void SetUp() override {
    ModuleTest::SetUp();
    partner = sim_create_window(10, 10);
    FilterTable partner_record = {};
    partner_record.name_text = "Vantiq(\x89\xfc";
    partner_record.tool_window = partner;
    records = {partner_record, host.record};
    host.filters = {&records[0], &records[1]};
    host.frame_mem_width = 64;
    host.frame_mem_height = 32;
  }

  void call_back(const Reentry &reentry) {
    switch (reentry.message) {
    case REENTER_PROCESS:
      process();
      return;
    case REENTER_INIT:
      filter->on_init(filter);
      return;
    case REENTER_EXIT:
      filter->on_exit(filter);
      return;
    default:
      message(reentry.message, reentry.wparam, centre_of_view());
    }
  }

  static LPARAM centre_of_view() {
    const ViewRect &area = view_state.view_area;
    uint32_t x = static_cast<uint32_t>(area.x + area.width / 2);
    uint32_t y = static_cast<uint32_t>(area.y + area.height / 2);
    return static_cast<LPARAM>((y << 16) | x);
  }

  // The host calls back from inside service, once per call of it, but not
  // from inside its own call back.
  void reenter_from(const std::string &service, const Reentry &reentry) {
    host.on_service = [this, service, reentry](const std::string &called) {
      if (called != service || reentering) {
        return;
      }
      reentering = true;
      reentries++;
      call_back(reentry);
      reentering = false;
    };
  }

  // Every callback that reaches a service, twice over, with frames of two
  // numbers.
  void session() {
    for (int32_t round = 0; round < 2; round++) {
      filter->on_init(filter);
      message(MSG_RESET);
      message(MSG_VISIBILITY);
      message(MSG_PREPARE);
      for (int32_t frame = 1; frame <= 2; frame++) {
        sim_host_set_frame(&host, 64, 32, 64, 32, static_cast<uint8_t>(frame));
        host.frame = frame + 10 * round;
        process();
        message(WM_PAINT);
        message(MSG_REDRAW);
        message(WM_LBUTTONDOWN, MK_LBUTTON, centre_of_view());
      }
    }
  }
};

TEST_P(ServiceReentry, NoFaultNoLeakAndDrawingResumes) {
  const std::string &service = std::get<0>(GetParam());
  reenter_from(service, std::get<1>(GetParam()));
  session();
  ASSERT_GT(reentries, 0) << service << " was never called";
  host.on_service = nullptr;

  // The first frame after a MSG_RESET fetches and draws both images.
  ASSERT_EQ(1, message(MSG_RESET));
  ASSERT_EQ("present", buffer_pair());
  sim_host_set_frame(&host, 64, 32, 64, 32, 9);
  host.frame = 99;
  sim_clear_calls();
  EXPECT_EQ(1, process());
  EXPECT_EQ(99, view_state.last_frame);
  EXPECT_EQ(2, sim_count_calls("StretchDIBits"));
  EXPECT_TRUE(header_is(view_state.display_header, 64, 32));
  // 800 x 200 client: the right image is 400 x 200 from x = 400.
  EXPECT_EQ(
      image_pixel(HOST_VERSION == 98 ? host.display.data : host.pixels.data, 64,
                  32, 32, 16),
      sim_pixel(tool_window, 600, 100));
  // One pair and nothing more: no buffer leaked or allocated twice. The
  // teardown's on_exit frees it and checks that nothing is left.
  EXPECT_EQ(2, sim_live_blocks());
}

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (const std::string &service : services_called()) {
    for (const Reentry &reentry : REENTRIES) {
      cases.emplace_back(service, reentry);
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryService, ServiceReentry,
                         testing::ValuesIn(all_cases()),
                         [](const testing::TestParamInfo<Case> &info) {
                           return std::get<0>(info.param) + "_" +
                                  std::get<1>(info.param).name;
                         });

} // namespace
