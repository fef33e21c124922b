// The pair given up and made again while a frame is on screen, each way of
// the shared table that this module answers: the paint that follows shows
// background only, a press over the picture left there is not forwarded,
// and the next on_process of the same frame asks for its source again.
#include "cases/remade_pair_cases.h"
#include "fixture.h"

void PrintTo(const RemadePairCase &row, std::ostream *out) { *out << row.name; }

namespace {

const bool LEGACY = EXPECTED_HOST_VERSION != 98;
const bool FORWARDS = EXPECTED_HOST_VERSION != 96;
const int32_t WIDTH = 64;
const int32_t HEIGHT = 32;
const size_t IMAGE_BYTES = size_t{WIDTH} * HEIGHT * 3;

class RemadePair : public ModuleTest,
                   public testing::WithParamInterface<RemadePairCase> {
protected:
  FilterTable vantiq = {};
  FilterTable orrelin = {};
  std::string vantiq_name = code_page_932("Vantiq(改");
  std::string orrelin_name = code_page_932("Orrelin改");

  void SetUp() override {
    ModuleTest::SetUp();
    // Both 64 x 32 images drawn one to one, side by side.
    load(2 * WIDTH, HEIGHT);
    host.frame_mem_width = WIDTH;
    host.frame_mem_height = HEIGHT;
    vantiq.name_text = vantiq_name.c_str();
    vantiq.tool_window = sim_create_window(50, 50);
    orrelin.name_text = orrelin_name.c_str();
    orrelin.tool_window = sim_create_window(50, 50);
    host.filters = {&host.record, &vantiq, &orrelin};
    ASSERT_EQ(1, filter->on_init(filter));
  }

  void play(RemadePairStep step) {
    host.window_shown = step == REMADE_HIDE ? 0 : 1;
    switch (step) {
    case REMADE_RELEASE:
      message(MSG_RELEASE);
      return;
    case REMADE_HIDE:
    case REMADE_SHOW:
      message(MSG_VISIBILITY);
      return;
    case REMADE_RESET:
      message(MSG_RESET);
      return;
    case REMADE_PREPARE:
      message(MSG_PREPARE);
      return;
    }
  }

  // A press at the centre of the right image; the number of sends.
  int press() {
    sim_clear_calls();
    const LPARAM centre = ((HEIGHT / 2) << 16) | (WIDTH + WIDTH / 2);
    message(WM_LBUTTONDOWN, MK_LBUTTON, centre);
    return sim_count_calls("SendMessageA");
  }

  std::vector<unsigned char> host_source() {
    return LEGACY ? bytes_of(host.legacy_source)
                  : host_source_bytes(REMADE_PAIR_FRAME, IMAGE_BYTES);
  }

  void expect_image_at(const unsigned char *image, int32_t left) {
    for (int32_t y = 0; y < HEIGHT; y++) {
      for (int32_t x = 0; x < WIDTH; x++) {
        ASSERT_EQ(image_pixel(image, WIDTH, HEIGHT, x, y),
                  sim_pixel(tool_window, left + x, y))
            << left + x << "," << y;
      }
    }
  }

  void expect_frame_shown() {
    std::vector<unsigned char> source = host_source();
    expect_image_at(source.data(), 0);
    expect_image_at((LEGACY ? host.pixels : host.display).data, WIDTH);
  }

  void expect_background_only() {
    for (int32_t y = 0; y < HEIGHT; y++) {
      for (int32_t x = 0; x < 2 * WIDTH; x++) {
        ASSERT_EQ(sim_background_colour(), sim_pixel(tool_window, x, y))
            << x << "," << y;
      }
    }
  }

  int fetches() {
    return sim_count_calls(LEGACY ? "legacy_frame_image" : "source_image");
  }
};

TEST_P(RemadePair, PaintShowsBackgroundAndTheFrameIsAskedAgain) {
  const RemadePairCase &row = GetParam();
  make_buffers();
  capture_frame(REMADE_PAIR_FRAME, WIDTH, HEIGHT, 3);
  expect_frame_shown();
  ASSERT_EQ(FORWARDS ? 2 : 0, press());

  for (RemadePairStep step : row.steps) {
    play(step);
  }
  ASSERT_EQ("present", buffer_pair());
  sim_clear_calls();
  EXPECT_EQ(0, message(WM_PAINT));
  expect_background_only();
  EXPECT_EQ(0, press());

  sim_clear_calls();
  ASSERT_EQ(1, process());
  EXPECT_EQ(1, fetches());
  EXPECT_EQ(REMADE_PAIR_FRAME, view_state.last_frame);
  expect_frame_shown();
}

std::vector<RemadePairCase> applicable_cases() {
  std::vector<RemadePairCase> cases;
  for (const RemadePairCase &row : REMADE_PAIR_CASES) {
    if (remade_pair_applies(row, LEGACY)) {
      cases.push_back(row);
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(
    EveryWay, RemadePair, testing::ValuesIn(applicable_cases()),
    [](const testing::TestParamInfo<RemadePairCase> &info) {
      return std::string(info.param.name);
    });

} // namespace
