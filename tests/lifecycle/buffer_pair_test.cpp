// The buffer pair's states and transitions, and the capacity taken from the
// host's frame memory size.
#include "fixture.h"

namespace {

using table_rows::operator<<;

// No injected failure, the n-th allocation from now failing, or all failing.
enum { NO_FAILURE = 0, ALL_FAIL = -1 };

void inject(int failure) {
  sim_fail_all_allocs(failure == ALL_FAIL);
  sim_fail_alloc_at(failure > 0 ? failure : 0);
}

struct EnsureCase {
  const char *name;
  int first_failure;
  const char *pair_after_first;
  int second_failure;
  int allocations_in_second;
  const char *pair_after_second;
};

// Two shown MSG_RESET or MSG_VISIBILITY in a row, each answered 1 whatever
// the allocations give; the second only fills what the first left absent.
// clang-format off
const EnsureCase ENSURE_CASES[] = {
    {"BothSucceed", NO_FAILURE, "present", NO_FAILURE, 0, "present"},
    {"DisplayFailsThenRetried", 2, "source only", NO_FAILURE, 1, "present"},
    {"SourceFailsThenRetried", 1, "display only", NO_FAILURE, 1, "present"},
    {"BothFailThenRetried", ALL_FAIL, "absent", NO_FAILURE, 2, "present"},
    {"DisplayFailsTwice", 2, "source only", 1, 1, "source only"},
    {"BothFailTwice", ALL_FAIL, "absent", ALL_FAIL, 2, "absent"},
};
// clang-format on

class EnsureTransition : public ModuleTest,
                         public ::testing::WithParamInterface<EnsureCase> {};

TEST_P(EnsureTransition, ResetAndVisibilityAgree) {
  const EnsureCase &row = GetParam();
  for (UINT event : {MSG_RESET, MSG_VISIBILITY}) {
    SCOPED_TRACE(event);
    release_buffers();
    inject(row.first_failure);
    EXPECT_EQ(1, message(event));
    EXPECT_EQ(row.pair_after_first, buffer_pair());
    unsigned char *source_before = view_state.source_buffer;
    unsigned char *display_before = view_state.display_buffer;

    inject(row.second_failure);
    sim_clear_calls();
    EXPECT_EQ(1, message(event));
    inject(NO_FAILURE);

    EXPECT_EQ(row.allocations_in_second, sim_count_calls("VirtualAlloc"));
    EXPECT_EQ(0, sim_count_calls("VirtualFree"));
    EXPECT_EQ(row.pair_after_second, buffer_pair());
    // A buffer that was there is neither moved nor replaced.
    if (source_before != nullptr) {
      EXPECT_EQ(source_before, view_state.source_buffer);
    }
    if (display_before != nullptr) {
      EXPECT_EQ(display_before, view_state.display_buffer);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pair, EnsureTransition,
                         ::testing::ValuesIn(ENSURE_CASES), RowName());

struct ReleaseCase {
  const char *name;
  int failure_when_made;
  const char *pair_before;
  int frees;
};

// clang-format off
const ReleaseCase RELEASE_CASES[] = {
    {"Present", NO_FAILURE, "present", 2},
    {"SourceOnly", 2, "source only", 1},
    {"DisplayOnly", 1, "display only", 1},
    {"Absent", ALL_FAIL, "absent", 0},
};
// clang-format on

// The three ways a pair is released, each from every state.
const char *const RELEASE_EVENTS[] = {"hide", "release", "exit"};

class ReleaseTransition : public ModuleTest,
                          public ::testing::WithParamInterface<ReleaseCase> {
protected:
  void release_by(const std::string &event) {
    if (event == "hide") {
      host.window_shown = 0;
      EXPECT_EQ(0, message(MSG_VISIBILITY));
      host.window_shown = 1;
    } else if (event == "release") {
      EXPECT_EQ(0, message(MSG_RELEASE));
    } else {
      EXPECT_EQ(1, filter->on_exit(filter));
    }
  }
};

TEST_P(ReleaseTransition, EveryEventEmptiesThePair) {
  const ReleaseCase &row = GetParam();
  for (const char *event : RELEASE_EVENTS) {
    SCOPED_TRACE(event);
    inject(row.failure_when_made);
    message(MSG_RESET);
    inject(NO_FAILURE);
    ASSERT_EQ(row.pair_before, buffer_pair());

    sim_clear_calls();
    release_by(event);
    EXPECT_EQ(row.frees, sim_count_calls("VirtualFree"));
    EXPECT_EQ(0, sim_count_calls("VirtualAlloc"));
    EXPECT_EQ("absent", buffer_pair());
    EXPECT_EQ(0u, view_state.source_capacity);
    EXPECT_EQ(0u, view_state.display_capacity);
    EXPECT_EQ(0, sim_live_blocks());

    // A second release finds nothing to free; the simulated platform would
    // fail the test on a second free of the same block.
    sim_clear_calls();
    release_by(event);
    EXPECT_EQ(0, sim_count_calls("VirtualFree"));
  }
}

INSTANTIATE_TEST_SUITE_P(Pair, ReleaseTransition,
                         ::testing::ValuesIn(RELEASE_CASES), RowName());

using BufferPair = ModuleTest;

// A hidden MSG_RESET leaves even a partial pair exactly as it is.
TEST_F(BufferPair, HiddenResetLeavesPartialPair) {
  inject(2);
  ASSERT_EQ(1, message(MSG_RESET));
  inject(NO_FAILURE);
  ASSERT_EQ("source only", buffer_pair());
  host.window_shown = 0;
  sim_clear_calls();

  EXPECT_EQ(0, message(MSG_RESET));

  EXPECT_EQ(std::vector<std::string>{"filter_window_shown(1)"},
            sim_call_lines());
  EXPECT_EQ("source only", buffer_pair());
}

// A present pair keeps its capacity when the host later reports a larger
// frame memory: it is neither resized nor reallocated.
TEST_F(BufferPair, PresentPairIsNotResized) {
  ASSERT_EQ(1, message(MSG_RESET));
  host.frame_mem_width = 1920;
  host.frame_mem_height = 1080;
  sim_clear_calls();

  EXPECT_EQ(1, message(MSG_VISIBILITY));

  EXPECT_EQ(
      std::vector<std::string>({"filter_window_shown(1)", "query_sys_info(0)"}),
      sim_call_lines());
  EXPECT_EQ(921600u, sim_block_size(view_state.source_buffer));
  EXPECT_EQ(921600u, view_state.source_capacity);
}

// New buffers hold zeros until a capture fills them.
TEST_F(BufferPair, NewBuffersAreZero) {
  ASSERT_EQ(1, message(MSG_RESET));
  std::vector<unsigned char> zeros(921600, 0);
  EXPECT_EQ(0, memcmp(zeros.data(), view_state.source_buffer, zeros.size()));
  EXPECT_EQ(0, memcmp(zeros.data(), view_state.display_buffer, zeros.size()));
}

struct CapacityCase {
  const char *name;
  int32_t frame_mem_width;
  int32_t frame_mem_height;
  int64_t capacity; // -1: nothing is allocated
};

// Rows padded to 4 bytes, so a frame-memory sized image read as a bottom-up
// 24-bit image fits; nothing when a size is unusable or too large.
// clang-format off
const CapacityCase CAPACITY_CASES[] = {
    {"Standard", 640, 480, 640 * 480 * 3},
    {"OddWidthPadsRows", 641, 480, 1924 * 480},
    {"OnePixel", 1, 1, 4},
    {"WidthTwoPadsToEight", 2, 3, 8 * 3},
    {"ZeroWidth", 0, 480, -1},
    {"ZeroHeight", 640, 0, -1},
    {"ZeroBoth", 0, 0, -1},
    {"NegativeWidth", -640, 480, -1},
    {"NegativeHeight", 640, -480, -1},
    // Largest that fits a signed 32-bit size: asked for, though the system
    // then refuses it.
    {"LargestSigned", 4, 178956970, 2147483640},
    {"OneRowTooMany", 4, 178956971, -1},
    // 3 x 65536 x 21846 wraps to 131072 in 32 bits.
    {"WrapsToSmall", 65536, 21846, -1},
    {"WrapsNegative", 32768, 32768, -1},
    {"WidestInteger", INT32_MAX, 1, -1},
};
// clang-format on

class Capacity : public ModuleTest,
                 public ::testing::WithParamInterface<CapacityCase> {};

TEST_P(Capacity, BothBuffersSizedAlike) {
  const CapacityCase &row = GetParam();
  host.frame_mem_width = row.frame_mem_width;
  host.frame_mem_height = row.frame_mem_height;

  EXPECT_EQ(1, message(MSG_RESET));

  std::vector<SimCall> allocations = calls_named("VirtualAlloc");
  if (row.capacity < 0) {
    EXPECT_TRUE(allocations.empty());
    EXPECT_EQ("absent", buffer_pair());
    return;
  }
  ASSERT_EQ(2u, allocations.size());
  EXPECT_EQ(row.capacity, allocations[0].args[1]);
  EXPECT_EQ(row.capacity, allocations[1].args[1]);
  if (view_state.source_buffer != nullptr) {
    EXPECT_EQ(static_cast<uint64_t>(row.capacity),
              sim_block_size(view_state.source_buffer));
    EXPECT_EQ(static_cast<uint64_t>(row.capacity), view_state.source_capacity);
    EXPECT_EQ(static_cast<uint64_t>(row.capacity), view_state.display_capacity);
  }
}

INSTANTIATE_TEST_SUITE_P(FrameMemory, Capacity,
                         ::testing::ValuesIn(CAPACITY_CASES), RowName());

// A host that fills nothing: it only notes whether the record it was
// handed had been cleared.
bool record_arrived_clear = false;

int HOST_CALL query_without_filling(EditHandle /*edit*/, HostSysInfo *info) {
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(info);
  record_arrived_clear = true;
  for (size_t i = 0; i < sizeof(*info); i++) {
    record_arrived_clear = record_arrived_clear && bytes[i] == 0;
  }
  return 1;
}

// A host that leaves the record unfilled reports nothing usable: the
// record is cleared before the query, so no size is taken from leftovers.
TEST_F(BufferPair, UnfilledSystemInfoAllocatesNothing) {
  host.fill_sys_info = false;
  EXPECT_EQ(1, message(MSG_RESET));
  EXPECT_EQ(
      std::vector<std::string>({"filter_window_shown(1)", "query_sys_info(0)"}),
      sim_call_lines());
  EXPECT_EQ("absent", buffer_pair());
}

TEST_F(BufferPair, SystemInfoRecordIsClearedBeforeTheQuery) {
  host.services.query_sys_info = query_without_filling;
  record_arrived_clear = false;
  EXPECT_EQ(1, message(MSG_RESET));
  EXPECT_TRUE(record_arrived_clear);
  EXPECT_EQ(0, sim_count_calls("VirtualAlloc"));
}

// query_sys_info is asked on every shown reset, even with the pair present.
TEST_F(BufferPair, SystemInfoAskedEveryTime) {
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(1, message(MSG_RESET));
  }
  EXPECT_EQ(3, sim_count_calls("query_sys_info"));
  EXPECT_EQ(2, sim_count_calls("VirtualAlloc"));
}

} // namespace
