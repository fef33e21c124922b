// The legacy capture: the source copied from legacy_frame_image once per
// frame number, the processed image copied from the frame's pixels, both
// bounded by the fixed buffer size.
#include <algorithm>

#include "capture_fixture.h"
#include "legacy_fixture.h"

namespace {

using table_rows::operator<<;

class LegacyCapture : public CaptureTest {
protected:
  void SetUp() override {
    CaptureTest::SetUp();
    give_frame_memory_to_ignore(&host);
  }
  const char *source_service() const override { return "legacy_frame_image"; }
  std::vector<std::string> image_calls(int32_t frame) const override {
    return {"legacy_frame_image(1, " + std::to_string(frame) + ")"};
  }
  // The image the host handed over last, whatever its frame.
  std::vector<unsigned char> host_source(int32_t /*frame*/,
                                         size_t bytes) override {
    const HostImage &image = host.legacy_source;
    return std::vector<unsigned char>(image.data,
                                      image.data + std::min(bytes, image.size));
  }
  const HostImage &host_display() override { return host.pixels; }
};

TEST_F(LegacyCapture, FirstFrameExactSequence) { expect_first_capture(); }

TEST_F(LegacyCapture, PixelsShowBothImages) { expect_both_images_shown(); }

class LegacyGate : public LegacyCapture,
                   public ::testing::WithParamInterface<GateCase> {};

TEST_P(LegacyGate, StopsWithoutFetchCopyOrDrawing) {
  expect_stopped_at(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Gates, LegacyGate, ::testing::ValuesIn(GATE_CASES),
                         RowName());

TEST_F(LegacyCapture, SameFrameCopiedOnceDisplayTwice) {
  capture_same_frame_twice();
}

class LegacySeek : public LegacyCapture,
                   public ::testing::WithParamInterface<SeekCase> {};

TEST_P(LegacySeek, EveryOtherFrameNumberIsCopied) {
  expect_each_seek_fetched(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Frames, LegacySeek, ::testing::ValuesIn(SEEK_CASES),
                         RowName());

// With last_frame 6, frame 7 without a source image: a fetch that brought
// nothing. Frame 6's bytes stay in the buffer but are no longer described,
// so the left half shows background instead of an earlier frame passed off
// as this one; frame 7 does not count as fetched, and the next call asks
// for it again and shows it. The right half follows every call.
TEST_F(LegacyCapture, NullSourceImageShowsBackgroundAndIsAskedAgain) {
  load(300, 16);
  make_buffers();
  capture_frame(6, 64, 32, 3);
  ASSERT_EQ(6, view_state.last_frame);
  std::vector<unsigned char> frame_six = bytes_of(host.legacy_source);

  host.legacy_null = true;
  sim_clear_calls();
  capture_frame(7, 32, 16, 40);
  EXPECT_EQ(1, fetches());
  EXPECT_EQ(std::vector<int64_t>({1, 7}),
            calls_named("legacy_frame_image")[0].args);
  EXPECT_EQ(-1, view_state.last_frame);
  EXPECT_TRUE(header_is(view_state.source_header, 0, 0));
  EXPECT_EQ(frame_six, source_bytes(frame_six.size()));
  EXPECT_EQ(bytes_of(host.pixels), display_bytes(host.pixels.size));
  expect_background_beside_image(tool_window, 150, host.pixels.data, 32, 16);

  host.legacy_null = false;
  sim_clear_calls();
  capture_frame(7, 32, 16, 41);
  EXPECT_EQ(1, fetches());
  EXPECT_EQ(7, view_state.last_frame);
  EXPECT_TRUE(header_is(view_state.source_header, 32, 16));
  EXPECT_EQ(bytes_of(host.pixels), display_bytes(host.pixels.size));

  // Drawn one to one: 32 x 16 images at (118, 0) and (150, 0).
  expect_image_at(host.legacy_source.data, 32, 16, 118);
  expect_image_at(host.pixels.data, 32, 16, 150);
}

// MSG_PREPARE that makes the pair again makes it empty: a paint shows
// background in both halves and leaves no area where a press would count; the
// cached frame is forgotten, so the next call for the same frame asks for its
// source again and shows it. (The presses themselves are played, with partners
// listed, in the remade-pair tests.)
TEST_F(LegacyCapture, ReleasePrepareShowsBackgroundThenAsksForTheFrameAgain) {
  load(300, 32);
  make_buffers();
  capture_frame(4, 64, 32, 3);
  EXPECT_EQ(0, message(MSG_RELEASE));
  EXPECT_EQ(0, message(MSG_PREPARE));
  ASSERT_EQ("present", buffer_pair());
  EXPECT_EQ(-1, view_state.last_frame);

  sim_clear_calls();
  EXPECT_EQ(0, message(WM_PAINT));
  for (int32_t x : {0, 86, 149, 150, 213, 299}) {
    EXPECT_EQ(sim_background_colour(), sim_pixel(tool_window, x, 16)) << x;
  }
  EXPECT_TRUE(view_state.view_area.width == 0 ||
              view_state.view_area.height == 0);

  sim_clear_calls();
  capture_frame(4, 64, 32, 9);
  EXPECT_EQ(1, fetches());
  EXPECT_EQ(4, view_state.last_frame);
  expect_image_at(host.legacy_source.data, 64, 32, 86);
  expect_image_at(host.pixels.data, 64, 32, 150);
}

struct RefetchCase {
  const char *name;
  UINT message;
  int fetches;
};

// Only MSG_RESET forgets the cached frame; MSG_PREPARE that finds both
// buffers present changes nothing.
// clang-format off
const RefetchCase REFETCH_CASES[] = {
    {"Reset", MSG_RESET, 1},
    {"Prepare", MSG_PREPARE, 0},
    {"Visibility", MSG_VISIBILITY, 0},
    {"Paint", WM_PAINT, 0},
};
// clang-format on

class LegacyRefetch : public LegacyCapture,
                      public ::testing::WithParamInterface<RefetchCase> {};

TEST_P(LegacyRefetch, OnlyResetForgetsTheFrame) {
  const RefetchCase &row = GetParam();
  make_buffers();
  capture_frame(3, 64, 32, 3);
  message(row.message);
  sim_clear_calls();

  capture_frame(3, 64, 32, 3);

  EXPECT_EQ(row.fetches, fetches());
}

INSTANTIATE_TEST_SUITE_P(AfterMessage, LegacyRefetch,
                         ::testing::ValuesIn(REFETCH_CASES), RowName());

// 512 x 999 x 3 is exactly the buffer size, and 512 x 3 needs no row
// padding: both images are copied whole and drawn whole.
TEST_F(LegacyCapture, ImageThatFillsTheBufferExactly) {
  load(1100, 1000);
  make_buffers();
  sim_host_set_frame(&host, 512, 999, 512, 999, 11);
  ASSERT_EQ(LEGACY_BUFFER_BYTES, host.pixels.size);
  host.frame = 1;
  sim_clear_calls();

  EXPECT_EQ(1, process());

  EXPECT_EQ(1, fetches());
  EXPECT_EQ(0, memcmp(host.legacy_source.data, view_state.source_buffer,
                      LEGACY_BUFFER_BYTES));
  EXPECT_EQ(0, memcmp(host.pixels.data, view_state.display_buffer,
                      LEGACY_BUFFER_BYTES));
  std::vector<SimCall> draws = calls_named("StretchDIBits");
  ASSERT_EQ(2u, draws.size());
  EXPECT_EQ(std::vector<int64_t>({38, 0, 512, 1000, 0, 0, 512, 999, 1001}),
            std::vector<int64_t>(draws[0].args.begin() + 1,
                                 draws[0].args.begin() + 10));
  EXPECT_EQ(std::vector<int64_t>({550, 0, 512, 1000, 0, 0, 512, 999, 1002}),
            std::vector<int64_t>(draws[1].args.begin() + 1,
                                 draws[1].args.begin() + 10));
  // The first and the last row of each image reach the screen.
  struct Corner {
    int32_t screen_x, screen_y, image_x, image_y;
  };
  for (const Corner &c : {Corner{0, 0, 0, 0}, Corner{511, 999, 511, 998},
                          Corner{511, 0, 511, 0}, Corner{0, 999, 0, 998}}) {
    EXPECT_EQ(
        image_pixel(host.legacy_source.data, 512, 999, c.image_x, c.image_y),
        sim_pixel(tool_window, 38 + c.screen_x, c.screen_y));
    EXPECT_EQ(image_pixel(host.pixels.data, 512, 999, c.image_x, c.image_y),
              sim_pixel(tool_window, 550 + c.screen_x, c.screen_y));
  }
}

// clang-format off
const SourceBoundCase SOURCE_BOUND_CASES[] = {
    {"FillsExactly", 512, 999, true},
    {"Empty", 0, 0, true},
    {"OneRowTooMany", 512, 1000, false},
    {"OneColumnTooWide", 513, 999, false},
    {"NegativeWidth", -512, 999, false},
    {"WrapsToSmall", 65536, 21846, false},
};
// clang-format on

class LegacySourceBound
    : public LegacyCapture,
      public ::testing::WithParamInterface<SourceBoundCase> {};

// An image that would not fit is not asked for: no copy, the frame is not
// taken as fetched, and the header no longer describes the earlier frame's
// bytes, which stay in the buffer.
TEST_P(LegacySourceBound, CopiedOnlyWhenItFits) {
  const SourceBoundCase &row = GetParam();
  make_buffers();
  capture_frame(4, 64, 32, 3);
  std::vector<unsigned char> before = source_bytes(LEGACY_BUFFER_BYTES);
  sim_host_set_frame(&host, 64, 32, row.width, row.height, 20);
  host.frame = 8;
  sim_clear_calls();

  EXPECT_EQ(1, process());

  EXPECT_EQ(row.fetched ? 1 : 0, fetches());
  EXPECT_EQ(row.fetched ? 8 : -1, view_state.last_frame);
  if (row.fetched) {
    EXPECT_TRUE(header_is(view_state.source_header, row.width, row.height));
    std::vector<unsigned char> image = bytes_of(host.legacy_source);
    EXPECT_EQ(image, source_bytes(image.size()));
  } else {
    EXPECT_TRUE(header_is(view_state.source_header, 0, 0));
    EXPECT_EQ(before, source_bytes(LEGACY_BUFFER_BYTES));
  }
  EXPECT_EQ(bytes_of(host.pixels), display_bytes(host.pixels.size));
  EXPECT_EQ(1, sim_count_calls("GetDC"));
}

INSTANTIATE_TEST_SUITE_P(Sizes, LegacySourceBound,
                         ::testing::ValuesIn(SOURCE_BOUND_CASES), RowName());

// A source too large for the fixed buffer after one that fitted: the left
// half shows background, not the earlier frame; seeking back to that frame
// copies it again, since nothing counts as cached any more.
TEST_F(LegacyCapture, SourceTooLargeShowsBackgroundThenRefetches) {
  load(300, 32);
  make_buffers();
  capture_frame(4, 64, 32, 3);
  sim_host_set_frame(&host, 64, 32, 513, 999, 6);
  host.frame = 8;
  sim_clear_calls();

  EXPECT_EQ(1, process());

  EXPECT_EQ(0, fetches());
  expect_background_beside_image(tool_window, 150, host.pixels.data, 64, 32);

  sim_clear_calls();
  capture_frame(4, 64, 32, 7);
  EXPECT_EQ(1, fetches());
  EXPECT_EQ(4, view_state.last_frame);
  EXPECT_TRUE(header_is(view_state.source_header, 64, 32));
  expect_image_at(host.legacy_source.data, 64, 32, 86);
}

// clang-format off
const DisplayBoundCase DISPLAY_BOUND_CASES[] = {
    {"FillsExactly", 512, 999, false, true},
    {"OneColumnTooWide", 513, 999, false, false},
    {"NullPixels", 64, 32, true, false},
    {"NegativeHeight", 64, -32, false, false},
    {"WrapsToSmall", 65536, 21846, false, false},
};
// clang-format on

class LegacyDisplayBound
    : public LegacyCapture,
      public ::testing::WithParamInterface<DisplayBoundCase> {};

TEST_P(LegacyDisplayBound, CopiedOnlyWhenItFits) {
  const DisplayBoundCase &row = GetParam();
  make_buffers();
  capture_frame(4, 64, 32, 3);
  std::vector<unsigned char> before = display_bytes(LEGACY_BUFFER_BYTES);
  bool real_size = row.width > 0 && row.height > 0 && row.width < 65536;
  sim_host_set_frame(&host, real_size ? row.width : 64,
                     real_size ? row.height : 32, 64, 32, 30);
  host.info.width = row.width;
  host.info.height = row.height;
  if (row.null_image) {
    host.info.pixels = nullptr;
  }
  sim_clear_calls();

  EXPECT_EQ(1, process());

  if (row.copied) {
    EXPECT_EQ(bytes_of(host.pixels), display_bytes(host.pixels.size));
    EXPECT_TRUE(header_is(view_state.display_header, row.width, row.height));
  } else {
    EXPECT_EQ(before, display_bytes(LEGACY_BUFFER_BYTES));
    EXPECT_TRUE(header_is(view_state.display_header, 0, 0));
  }
  EXPECT_EQ(1, sim_count_calls("GetDC"));
}

INSTANTIATE_TEST_SUITE_P(Sizes, LegacyDisplayBound,
                         ::testing::ValuesIn(DISPLAY_BOUND_CASES), RowName());

// 510 x 1002 fits as packed pixels (1,533,060 bytes) but not as a 24-bit
// image with rows padded to 1532 bytes (1,535,064): both images are copied,
// yet neither is handed to the system, whose read would pass the buffer's
// end; their halves show the background, and with no display image on
// screen view_area is empty.
TEST_F(LegacyCapture, PaddedRowsBeyondTheBufferAreNotDrawn) {
  load(800, 200);
  make_buffers();
  sim_host_set_frame(&host, 510, 1002, 510, 1002, 12);
  host.frame = 1;
  sim_clear_calls();

  EXPECT_EQ(1, process());

  EXPECT_EQ(1, fetches());
  EXPECT_EQ(bytes_of(host.pixels), display_bytes(host.pixels.size));
  EXPECT_TRUE(header_is(view_state.display_header, 510, 1002));
  EXPECT_EQ(0, sim_count_calls("StretchDIBits"));
  const ViewLayout layout = compute_layout(800, 200, 510, 1002, 510, 1002);
  for (const ViewRect &area : {layout.source_rect, layout.display_rect}) {
    ASSERT_GT(area.width, 0);
    EXPECT_EQ(sim_background_colour(),
              sim_pixel(tool_window, area.x + area.width / 2,
                        area.y + area.height / 2));
  }
  const ViewRect &area = view_state.view_area;
  EXPECT_EQ(0, area.x);
  EXPECT_EQ(0, area.y);
  EXPECT_EQ(0, area.width);
  EXPECT_EQ(0, area.height);
}

} // namespace
