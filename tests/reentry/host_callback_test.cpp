// The host makes each change of the shared call-back table from inside each
// service of on_process, before that service writes or answers, in every
// module: what both halves show, the pair, the cached frame and the headers
// must be exactly what the table expects, no block may be freed while the
// host holds it or outlive the call, and nothing may be read or written
// outside a live block (the simulated platform and the sanitizer watch).
#include <tuple>

#include "fixture.h"
#include "host_callback_outcomes.h"

// Rows print as their names in failures.
void PrintTo(const HostCallbackCase &row, std::ostream *out) {
  *out << row.name;
}

void PrintTo(const HostCallbackServiceRow &row, std::ostream *out) {
  *out << row.newest_name;
}

namespace {

const bool LEGACY = EXPECTED_HOST_VERSION != 98;
const int32_t WIDTH = 64;
const int32_t HEIGHT = 32;
const size_t IMAGE_BYTES = size_t{WIDTH} * HEIGHT * 3;

typedef std::tuple<HostCallbackCase, HostCallbackServiceRow> Case;

const char *service_name(const HostCallbackServiceRow &row) {
  return LEGACY ? row.legacy_name : row.newest_name;
}

// What one half of the 128 x 32 window must show: an image drawn one to
// one, or a single colour.
struct HalfView {
  const unsigned char *image;
  uint32_t colour;
};

class HostCallback : public ModuleTest,
                     public testing::WithParamInterface<Case> {
protected:
  std::vector<unsigned char> source_before;
  std::vector<unsigned char> display_before;
  std::vector<unsigned char> source_now;
  std::vector<unsigned char> display_now;
  bool changed = false;
  bool changing = false;

  void SetUp() override {
    ModuleTest::SetUp();
    // Both 64 x 32 images drawn one to one, side by side.
    load(2 * WIDTH, HEIGHT);
    host.frame_mem_width = WIDTH;
    host.frame_mem_height = HEIGHT;
  }

  // The source image the host gives for the frame described last.
  std::vector<unsigned char> host_source(int32_t frame) {
    return LEGACY ? bytes_of(host.legacy_source)
                  : host_source_bytes(frame, IMAGE_BYTES);
  }

  std::vector<unsigned char> host_display() {
    return bytes_of(LEGACY ? host.pixels : host.display);
  }

  // Steps 2 and 3 of the table's scene, then the new frame of step 4.
  void show_frame_before_then_describe_frame_now() {
    make_buffers();
    capture_frame(HOST_CALLBACK_FRAME_BEFORE, WIDTH, HEIGHT, 3);
    source_before = host_source(HOST_CALLBACK_FRAME_BEFORE);
    display_before = host_display();
    sim_host_set_frame(&host, WIDTH, HEIGHT, WIDTH, HEIGHT, 40);
    host.frame = HOST_CALLBACK_FRAME_NOW;
    source_now = host_source(HOST_CALLBACK_FRAME_NOW);
    display_now = host_display();
  }

  void make_change(HostCallbackChange change) {
    sim_host_change_record(&host, change);
    switch (change) {
    case CALLBACK_RELEASED:
      message(MSG_RELEASE);
      return;
    case CALLBACK_HIDDEN:
      message(MSG_VISIBILITY);
      return;
    case CALLBACK_RELEASED_AND_MADE_AGAIN:
      message(MSG_RELEASE);
      message(LEGACY ? MSG_PREPARE : MSG_RESET);
      return;
    default:
      return;
    }
  }

  // Once, at the first call of service, and not from the services the
  // change itself reaches.
  void change_inside(const char *service, HostCallbackChange change) {
    std::string wanted = service;
    host.on_service = [this, wanted, change](const std::string &called) {
      if (called != wanted || changed || changing) {
        return;
      }
      changing = true;
      changed = true;
      make_change(change);
      changing = false;
    };
  }

  HalfView left_view(HostCallbackLeft left) {
    switch (left) {
    case LEFT_AS_BEFORE:
      return {source_before.data(), 0};
    case LEFT_SOURCE:
      return {source_now.data(), 0};
    case LEFT_BACKGROUND:
      break;
    }
    return {nullptr, sim_background_colour()};
  }

  HalfView right_view(HostCallbackRight right) {
    switch (right) {
    case RIGHT_AS_BEFORE:
      return {display_before.data(), 0};
    case RIGHT_DISPLAY:
      return {display_now.data(), 0};
    case RIGHT_BACKGROUND:
      break;
    }
    return {nullptr, sim_background_colour()};
  }

  void expect_half(const char *half, const HalfView &view, int32_t left) {
    for (int32_t y = 0; y < HEIGHT; y++) {
      for (int32_t x = 0; x < WIDTH; x++) {
        uint32_t want = view.image != nullptr
                            ? image_pixel(view.image, WIDTH, HEIGHT, x, y)
                            : view.colour;
        ASSERT_EQ(want, sim_pixel(tool_window, left + x, y))
            << half << " half at " << x << "," << y;
      }
    }
  }

  // A header describes the image at the sizes on entry, or nothing.
  static void expect_entry_size_or_empty(const char *name,
                                         const BITMAPINFO &header) {
    EXPECT_TRUE(header_is(header, WIDTH, HEIGHT) || header_is(header, 0, 0))
        << name << " is " << header.bmiHeader.biWidth << " x "
        << header.bmiHeader.biHeight;
  }
};

int32_t last_frame_number(HostCallbackLastFrame last) {
  switch (last) {
  case LAST_FRAME_BEFORE:
    return HOST_CALLBACK_FRAME_BEFORE;
  case LAST_FRAME_NOW:
    return HOST_CALLBACK_FRAME_NOW;
  case LAST_FRAME_NONE:
    break;
  }
  return -1;
}

TEST_P(HostCallback, ShowsAndKeepsWhatTheTableSays) {
  const HostCallbackCase &row = std::get<0>(GetParam());
  const HostCallbackServiceRow &service = std::get<1>(GetParam());
  const HostCallbackOutcome want =
      host_callback_outcome(row.change, service.service, LEGACY);
  show_frame_before_then_describe_frame_now();
  change_inside(service_name(service), row.change);

  EXPECT_EQ(1, process());

  ASSERT_TRUE(changed) << service_name(service) << " was never called";
  host.on_service = nullptr;
  // Every block given up during the call is freed by its end: only the
  // pair, if any, is left.
  bool present = want.pair == PAIR_PRESENT;
  EXPECT_EQ(present ? "present" : "absent", buffer_pair());
  EXPECT_EQ(present ? 2 : 0, sim_live_blocks());
  EXPECT_EQ(last_frame_number(want.last_frame), view_state.last_frame);
  expect_entry_size_or_empty("source_header", view_state.source_header);
  expect_entry_size_or_empty("display_header", view_state.display_header);
  if (want.left == LEFT_SOURCE) {
    EXPECT_TRUE(header_is(view_state.source_header, WIDTH, HEIGHT));
  }
  if (want.right == RIGHT_DISPLAY) {
    EXPECT_TRUE(header_is(view_state.display_header, WIDTH, HEIGHT));
  }
  expect_half("left", left_view(want.left), 0);
  expect_half("right", right_view(want.right), WIDTH);
}

std::vector<Case> applicable_cases() {
  std::vector<Case> cases;
  for (const HostCallbackServiceRow &service : HOST_CALLBACK_SERVICES) {
    for (const HostCallbackCase &row : HOST_CALLBACK_CASES) {
      if (host_callback_outcome(row.change, service.service, LEGACY).applies) {
        cases.emplace_back(row, service);
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryService, HostCallback,
                         testing::ValuesIn(applicable_cases()),
                         [](const testing::TestParamInfo<Case> &info) {
                           return std::string(
                                      service_name(std::get<1>(info.param))) +
                                  "_" + std::get<0>(info.param).name;
                         });

} // namespace
