// Frame capture of the host-98 module: the gates, the source fetch cache,
// the display copy and its bounds, and a long run that never allocates.
#include <string.h>

#include "capture_fixture.h"

namespace {

using table_rows::operator<<;

class Capture : public CaptureTest {
protected:
  // make_buffers gives a shown window with 640 x 480 frame memory two
  // buffers of 921600 bytes.
  const char *source_service() const override { return "source_image"; }
  std::vector<std::string> image_calls(int32_t frame) const override {
    return {"source_image(1, " + std::to_string(frame) + ", 1001, 0)",
            "display_image(1, 0)"};
  }
  std::vector<unsigned char> host_source(int32_t frame, size_t bytes) override {
    return host_source_bytes(frame, bytes);
  }
  const HostImage &host_display() override { return host.display; }
};

TEST_F(Capture, FirstFrameExactSequence) { expect_first_capture(); }

// Each image at its own size; the background on both sides of the pair.
TEST_F(Capture, PixelsShowBothImages) {
  expect_both_images_shown();
  ViewLayout layout = compute_layout(300, 32, 64, 32, 64, 32);
  ASSERT_EQ(86, layout.source_rect.x);
  ASSERT_EQ(150, view_state.view_area.x);
  ASSERT_EQ(64, view_state.view_area.width);
  EXPECT_EQ(sim_background_colour(), sim_pixel(tool_window, 85, 16));
  EXPECT_EQ(sim_background_colour(), sim_pixel(tool_window, 214, 16));
}

class CaptureGate : public Capture,
                    public ::testing::WithParamInterface<GateCase> {};

TEST_P(CaptureGate, StopsWithoutFetchCopyOrDrawing) {
  expect_stopped_at(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Gates, CaptureGate, ::testing::ValuesIn(GATE_CASES),
                         RowName());

// The displayed image is asked for on each call.
TEST_F(Capture, SameFrameFetchedOnceCopiedAndDrawnTwice) {
  capture_same_frame_twice();
  EXPECT_EQ(2, sim_count_calls("display_image"));
}

class Seek : public Capture, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(Seek, EveryOtherFrameNumberIsFetched) {
  expect_each_seek_fetched(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Frames, Seek, ::testing::ValuesIn(SEEK_CASES),
                         RowName());

struct UnevenCase {
  const char *name;
  int failed_allocation; // 1 source, 2 display
  bool source_fits;
};

// A pair left partial by a failed allocation and completed by the next
// MSG_RESET under larger frame memory holds buffers of two sizes. A
// 1280 x 720 frame then fits the later, larger buffer only: each image is
// bounded by its own buffer's capacity, not by the other's.
// clang-format off
const UnevenCase UNEVEN_CASES[] = {
    {"LargerDisplay", 2, false},
    {"LargerSource", 1, true},
};
// clang-format on

class UnevenPair : public Capture,
                   public ::testing::WithParamInterface<UnevenCase> {};

TEST_P(UnevenPair, EachImageBoundByItsOwnBuffer) {
  const UnevenCase &row = GetParam();
  sim_fail_alloc_at(row.failed_allocation);
  message(MSG_RESET);
  ASSERT_NE("present", buffer_pair());
  host.frame_mem_width = 1280;
  host.frame_mem_height = 720;
  message(MSG_RESET);
  ASSERT_EQ("present", buffer_pair());
  const uint32_t larger = 1280 * 720 * 3;
  ASSERT_EQ(row.source_fits ? larger : 921600u, view_state.source_capacity);
  ASSERT_EQ(row.source_fits ? 921600u : larger, view_state.display_capacity);
  sim_host_set_frame(&host, 1280, 720, 1280, 720, 5);
  host.frame = 2;
  sim_clear_calls();

  EXPECT_EQ(1, process());

  EXPECT_EQ(row.source_fits ? 1 : 0, fetches());
  if (row.source_fits) {
    EXPECT_EQ(2, view_state.last_frame);
    EXPECT_TRUE(header_is(view_state.source_header, 1280, 720));
    EXPECT_EQ(host_source_bytes(2, larger), source_bytes(larger));
    EXPECT_TRUE(header_is(view_state.display_header, 0, 0));
  } else {
    EXPECT_EQ(-1, view_state.last_frame);
    EXPECT_TRUE(header_is(view_state.source_header, 0, 0));
    EXPECT_EQ(bytes_of(host.display), display_bytes(larger));
    EXPECT_TRUE(header_is(view_state.display_header, 1280, 720));
  }
}

INSTANTIATE_TEST_SUITE_P(Capacities, UnevenPair,
                         ::testing::ValuesIn(UNEVEN_CASES), RowName());

// From inside source_image the host releases the pair and makes a new one,
// which holds nothing yet: the frame does not count as fetched, so the
// next call for the same frame number fetches it into the new pair.
TEST_F(Capture, PairRenewedInsideSourceImageIsFetchedAgain) {
  load(300, 32);
  make_buffers();
  int renewals = 0;
  host.on_service = [this, &renewals](const std::string &service) {
    if (service == "source_image" && renewals++ == 0) {
      EXPECT_EQ(0, message(MSG_RELEASE));
      EXPECT_EQ(1, message(MSG_RESET));
    }
  };
  capture_frame(7, 64, 32, 3);
  ASSERT_EQ(1, renewals);
  ASSERT_EQ("present", buffer_pair());
  EXPECT_EQ(-1, view_state.last_frame);
  sim_clear_calls();

  capture_frame(7, 64, 32, 3);

  host.on_service = nullptr;
  EXPECT_EQ(1, fetches());
  EXPECT_EQ(7, view_state.last_frame);
  const size_t bytes = size_t{64} * 32 * 3;
  std::vector<unsigned char> source = host_source_bytes(7, bytes);
  EXPECT_EQ(source, source_bytes(bytes));
  expect_image_at(source.data(), 64, 32, 86);
}

// The frame number alone decides the fetch: new source sizes under the
// same number change neither the fetch nor source_header.
TEST_F(Capture, SizeChangeUnderSameFrameIsNotFetched) {
  make_buffers();
  capture_frame(7, 640, 480, 3);
  sim_host_set_frame(&host, 320, 240, 320, 240, 4);
  sim_clear_calls();

  EXPECT_EQ(1, process());

  EXPECT_EQ(0, fetches());
  EXPECT_TRUE(header_is(view_state.source_header, 640, 480));
  EXPECT_TRUE(header_is(view_state.display_header, 320, 240));
  EXPECT_EQ(7, view_state.last_frame);
}

struct RefetchCase {
  const char *name;
  UINT message;
  int shown;
};

// clang-format off
const RefetchCase REFETCH_CASES[] = {
    {"ResetShown", MSG_RESET, 1},
    {"VisibilityShown", MSG_VISIBILITY, 1},
    {"ResetHidden", MSG_RESET, 0},
};
// clang-format on

class Refetch : public Capture,
                public ::testing::WithParamInterface<RefetchCase> {};

TEST_P(Refetch, SameFrameFetchedAgain) {
  const RefetchCase &row = GetParam();
  make_buffers();
  capture_frame(7, 640, 480, 3);
  host.window_shown = row.shown;
  message(row.message);
  host.window_shown = 1;
  sim_clear_calls();

  EXPECT_EQ(1, process());

  EXPECT_EQ(1, fetches());
  EXPECT_EQ(std::vector<int64_t>({1, 7, 1001, 0}),
            calls_named("source_image")[0].args);
  EXPECT_EQ(7, view_state.last_frame);
}

INSTANTIATE_TEST_SUITE_P(AfterMessage, Refetch,
                         ::testing::ValuesIn(REFETCH_CASES), RowName());

// Frame -1 equals the "nothing cached" mark: nothing is fetched and the
// source header keeps the last fetched size, yet the display is captured.
TEST_F(Capture, FrameMinusOneWhileNothingCached) {
  make_buffers();
  capture_frame(3, 640, 480, 3);
  ASSERT_EQ(1, message(MSG_RESET));
  ASSERT_EQ(-1, view_state.last_frame);
  sim_host_set_frame(&host, 320, 240, 320, 240, 4);
  host.frame = -1;
  sim_clear_calls();

  EXPECT_EQ(1, process());

  EXPECT_EQ(0, fetches());
  EXPECT_EQ(-1, view_state.last_frame);
  EXPECT_TRUE(header_is(view_state.source_header, 640, 480));
  EXPECT_TRUE(header_is(view_state.display_header, 320, 240));
  EXPECT_EQ(1, sim_count_calls("GetDC"));
}

// Fresh buffers are described as empty; frame -1 then matches the
// "nothing cached" mark and the empty description stays.
TEST_F(Capture, FrameMinusOneOnFreshBuffersLeavesHeaderEmpty) {
  make_buffers();
  sim_host_set_frame(&host, 64, 32, 64, 32, 3);
  host.frame = -1;
  sim_clear_calls();

  EXPECT_EQ(1, process());

  EXPECT_EQ(0, fetches());
  EXPECT_TRUE(header_is(view_state.source_header, 0, 0));
  EXPECT_EQ(1, sim_count_calls("display_image"));
}

struct EmptyCase {
  const char *name;
  int32_t width;
  int32_t height;
};

// clang-format off
const EmptyCase EMPTY_CASES[] = {
    {"ZeroWidth", 0, 480}, {"ZeroHeight", 640, 0}, {"ZeroBoth", 0, 0}};
// clang-format on

class EmptyDisplay : public Capture,
                     public ::testing::WithParamInterface<EmptyCase> {};

// Nothing is copied, the header takes the empty size, and the renderer is
// handed exactly that.
TEST_P(EmptyDisplay, CopiesNothingAndDescribesTheSize) {
  const EmptyCase &row = GetParam();
  make_buffers();
  capture_frame(7, 640, 480, 3);
  std::vector<unsigned char> before = display_bytes(921600);
  sim_host_set_frame(&host, 640, 480, 640, 480, 60);
  host.info.width = row.width;
  host.info.height = row.height;
  sim_clear_calls();

  EXPECT_EQ(1, process());

  EXPECT_EQ(1, sim_count_calls("display_image"));
  EXPECT_EQ(before, display_bytes(921600));
  EXPECT_TRUE(header_is(view_state.display_header, row.width, row.height));
  std::vector<SimCall> draws = calls_named("StretchDIBits");
  ASSERT_EQ(2u, draws.size());
  EXPECT_EQ(1002, draws[1].args[9]);
  EXPECT_EQ(row.width, draws[1].args[10]);
  EXPECT_EQ(row.height, draws[1].args[11]);
}

INSTANTIATE_TEST_SUITE_P(Sizes, EmptyDisplay, ::testing::ValuesIn(EMPTY_CASES),
                         RowName());

// source_image writes without knowing our buffer's size, so it is asked
// only when the whole image fits the 921600 bytes.
// clang-format off
const SourceBoundCase SOURCE_BOUND_CASES[] = {
    {"FillsCapacity", 640, 480, true},
    {"ZeroWidth", 0, 480, true},
    {"OneColumnTooWide", 641, 480, false},
    {"OneRowTooMany", 640, 481, false},
    {"NegativeWidth", -640, 480, false},
    {"NegativeHeight", 640, -480, false},
    {"WrapsToSmall", 65536, 21846, false},
};
// clang-format on

class SourceBound : public Capture,
                    public ::testing::WithParamInterface<SourceBoundCase> {};

TEST_P(SourceBound, FetchOnlyWhenItFits) {
  const SourceBoundCase &row = GetParam();
  make_buffers();
  capture_frame(4, 64, 32, 3);
  sim_host_set_frame(&host, 64, 32, 64, 32, 9);
  host.info.source_width = row.width;
  host.info.source_height = row.height;
  host.frame = 8;
  sim_clear_calls();

  EXPECT_EQ(1, process());

  EXPECT_EQ(row.fetched ? 1 : 0, fetches());
  if (row.fetched) {
    EXPECT_EQ(8, view_state.last_frame);
    EXPECT_TRUE(header_is(view_state.source_header, row.width, row.height));
  } else {
    // Frame 4's bytes stay in the buffer, but nothing describes them any
    // more and no frame counts as cached.
    EXPECT_EQ(-1, view_state.last_frame);
    EXPECT_TRUE(header_is(view_state.source_header, 0, 0));
    EXPECT_EQ(host_source_bytes(4, 64 * 32 * 3), source_bytes(64 * 32 * 3));
  }
  // The display is still captured and drawn.
  EXPECT_EQ(1, sim_count_calls("display_image"));
  EXPECT_TRUE(header_is(view_state.display_header, 64, 32));
  EXPECT_EQ(1, sim_count_calls("GetDC"));
}

INSTANTIATE_TEST_SUITE_P(Sizes, SourceBound,
                         ::testing::ValuesIn(SOURCE_BOUND_CASES), RowName());

// A source too large for its buffer after a frame that fitted: the left
// half shows background, not the earlier frame, beside the new display.
TEST_F(Capture, SourceTooLargeShowsBackgroundOnTheLeft) {
  load(300, 32);
  make_buffers();
  capture_frame(9, 64, 32, 5);
  sim_host_set_frame(&host, 64, 32, 641, 480, 6);
  host.frame = 10;
  sim_clear_calls();

  EXPECT_EQ(1, process());

  EXPECT_EQ(0, fetches());
  expect_background_beside_image(tool_window, 150, host.display.data, 64, 32);
}

struct SkippedFrameCase {
  const char *name;
  int32_t skipped;
  int32_t next;
  bool grow_buffers;
};

// After a frame too large for the buffer nothing counts as cached: the
// frame fetched before it, seeked back to, and the skipped frame itself,
// once it fits or once the buffers have grown, are fetched and shown.
// clang-format off
const SkippedFrameCase SKIPPED_FRAME_CASES[] = {
    {"BackToTheEarlierFrame", 8, 4, false},
    {"SameFrameOnceItFits", 8, 8, false},
    {"SameFrameAfterBuffersGrow", 8, 8, true},
};
// clang-format on

class SkippedFrame : public Capture,
                     public ::testing::WithParamInterface<SkippedFrameCase> {};

TEST_P(SkippedFrame, IsFetchedNextTime) {
  const SkippedFrameCase &row = GetParam();
  make_buffers();
  capture_frame(4, 64, 32, 3);
  host.frame = row.skipped;
  sim_host_set_frame(&host, 64, 32, 1280, 720, 4);
  ASSERT_EQ(1, process());
  ASSERT_EQ(1, fetches());
  if (row.grow_buffers) {
    host.frame_mem_width = 1280;
    host.frame_mem_height = 720;
    host.window_shown = 0;
    message(MSG_VISIBILITY);
    host.window_shown = 1;
    ASSERT_EQ(1, message(MSG_VISIBILITY));
  }
  int32_t width = row.grow_buffers ? 1280 : 64;
  int32_t height = row.grow_buffers ? 720 : 32;
  sim_host_set_frame(&host, 64, 32, width, height, 5);
  host.frame = row.next;
  sim_clear_calls();

  EXPECT_EQ(1, process());

  EXPECT_EQ(1, fetches());
  EXPECT_EQ(row.next, view_state.last_frame);
  EXPECT_TRUE(header_is(view_state.source_header, width, height));
  const size_t bytes = size_t{3} * width * height;
  EXPECT_EQ(host_source_bytes(row.next, bytes), source_bytes(bytes));
  std::vector<SimCall> draws = calls_named("StretchDIBits");
  ASSERT_EQ(2u, draws.size());
  EXPECT_EQ(width, draws[0].args[7]);
  EXPECT_EQ(height, draws[0].args[8]);
}

INSTANTIATE_TEST_SUITE_P(Frames, SkippedFrame,
                         ::testing::ValuesIn(SKIPPED_FRAME_CASES), RowName());

// The display copy happens only from a real image that fits; otherwise the
// header describes an empty image. The host's image here is always the
// full 640 x 480, so a copy that ignored the bound would read real bytes.
// clang-format off
const DisplayBoundCase DISPLAY_BOUND_CASES[] = {
    {"FillsCapacity", 640, 480, false, true},
    {"Null", 640, 480, true, false},
    {"NullAndEmpty", 0, 0, true, false},
    {"OneRowTooMany", 640, 481, false, false},
    {"NegativeWidth", -1, 480, false, false},
    {"NegativeHeight", 640, -1, false, false},
    {"WrapsToSmall", 65536, 21846, false, false},
};
// clang-format on

class DisplayBound : public Capture,
                     public ::testing::WithParamInterface<DisplayBoundCase> {};

TEST_P(DisplayBound, CopyOnlyWhenItFits) {
  const DisplayBoundCase &row = GetParam();
  make_buffers();
  capture_frame(7, 640, 480, 3);
  std::vector<unsigned char> before = display_bytes(921600);
  sim_host_set_frame(&host, 640, 480, 640, 480, 70);
  host.info.width = row.width;
  host.info.height = row.height;
  host.display_null = row.null_image;
  sim_clear_calls();

  EXPECT_EQ(1, process());

  EXPECT_EQ(1, sim_count_calls("display_image"));
  EXPECT_EQ(1, sim_count_calls("GetDC"));
  if (row.copied) {
    EXPECT_EQ(bytes_of(host.display), display_bytes(921600));
    EXPECT_TRUE(header_is(view_state.display_header, row.width, row.height));
  } else {
    EXPECT_EQ(before, display_bytes(921600));
    EXPECT_TRUE(header_is(view_state.display_header, 0, 0));
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, DisplayBound,
                         ::testing::ValuesIn(DISPLAY_BOUND_CASES), RowName());

// Without a displayed image the right half shows the background, not the
// previous frame, while the source still shows on the left.
TEST_F(Capture, NullDisplayShowsBackgroundOnTheRight) {
  load(300, 32);
  make_buffers();
  capture_frame(9, 64, 32, 5);
  host.display_null = true;
  capture_frame(10, 64, 32, 6);

  std::vector<unsigned char> source = host_source_bytes(10, 64 * 32 * 3);
  for (int32_t y = 0; y < 32; y++) {
    for (int32_t x = 150; x < 300; x++) {
      ASSERT_EQ(sim_background_colour(), sim_pixel(tool_window, x, y))
          << x << "," << y;
    }
  }
  expect_image_at(source.data(), 64, 32, 86);
}

// Frames, resets and visibility changes as a host delivers them: buffers
// are committed only in answer to MSG_RESET and MSG_VISIBILITY, and the
// source only when the frame number changes or the cache was reset.
TEST_F(Capture, TenThousandFramesAllocateOnlyOnMessages) {
  sim_set_drawing(false);
  host.frame_mem_width = 64;
  host.frame_mem_height = 32;
  sim_host_set_frame(&host, 64, 32, 64, 32, 3);
  ASSERT_EQ(1, message(MSG_RESET));

  int allocations_in_frames = 0;
  int allocations_in_messages = 2;
  int expected_fetches = 0;
  int fetched = 0;
  int32_t cached = -1;
  for (int i = 0; i < 10000; i++) {
    if (i % 1000 == 999) {
      host.window_shown = 0;
      sim_clear_calls();
      EXPECT_EQ(0, message(MSG_VISIBILITY));
      host.window_shown = 1;
      EXPECT_EQ(1, message(MSG_VISIBILITY));
      allocations_in_messages += sim_count_calls("VirtualAlloc");
      cached = -1;
    } else if (i % 250 == 0) {
      sim_clear_calls();
      EXPECT_EQ(1, message(MSG_RESET));
      allocations_in_messages += sim_count_calls("VirtualAlloc");
      cached = -1;
    }
    host.frame = i / 3;
    expected_fetches += host.frame != cached ? 1 : 0;
    cached = host.frame;
    sim_clear_calls();
    ASSERT_EQ(1, process());
    allocations_in_frames += sim_count_calls("VirtualAlloc");
    fetched += fetches();
    ASSERT_EQ(1, sim_count_calls("display_image"));
  }

  EXPECT_EQ(0, allocations_in_frames);
  // The initial pair, then a new pair after each of the ten hide-and-show.
  EXPECT_EQ(2 + 10 * 2, allocations_in_messages);
  EXPECT_EQ(expected_fetches, fetched);
  EXPECT_LT(fetched, 10000 / 2);
  EXPECT_EQ(2, sim_live_blocks());
}

} // namespace
