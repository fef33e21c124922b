// One region, handed out piece by piece in address order and wrapping at
// its end. A piece given back is held in quarantine, poisoned and not
// handed out again, until half the region's bytes have been handed out
// since: the cursor alone would hand it out at once when it comes round to
// it just after it was given back. Pieces are few at any time (the
// plug-in's two buffers, the host's images and those in quarantine), so
// finding room is a short walk over them.
#include "sim_pool.h"

#include <deque>
#include <iterator>
#include <map>
#include <stdlib.h>
#include <string.h>

#include "pool_region.h"
#include "sim.h"

// Room for dozens of the largest frame images, so that a given-back piece
// stays poisoned for many frames. Only the pages a run reaches are ever
// resident, and each fresh platform starts again at the front.
static const uint64_t REGION_BYTES = uint64_t{256} << 20;
// How much is handed out after a piece is given back before its memory may
// be handed out again, counted as the cursor moves: each piece with its
// gap.
static const uint64_t QUARANTINE_BYTES = REGION_BYTES / 2;
// Larger pieces come from the heap: a few native tests ask for them.
static const uint64_t LARGEST_PIECE = REGION_BYTES / 4;
// Poisoned bytes kept on both sides of every piece, so that an access a
// little past one never lands in the next.
static const uint64_t GAP = uint64_t{64} << 10;
static const uint64_t ALIGNMENT = 64;
// The region is poisoned ahead of use in steps of this size, so that
// starting a run writes no shadow for the parts it never reaches.
static const uint64_t POISON_STEP = uint64_t{16} << 20;

// A piece that no new piece may overlap: live, or given back and still in
// quarantine.
struct Held {
  // The bytes it takes up, rounded up to the alignment.
  uint64_t span;
  bool live;
};

struct GivenBack {
  uint64_t offset;
  // The pool's count of bytes handed out when it was given back.
  uint64_t handed_out_then;
};

struct Pool {
  unsigned char *base = nullptr;
  bool unavailable = false;
  // Where the next piece is looked for.
  uint64_t cursor = GAP;
  // Everything below this offset that is not handed out is poisoned.
  uint64_t poisoned_end = 0;
  // Bytes handed out so far, from the region or the heap, each piece with
  // its gap.
  uint64_t handed_out = 0;
  // By offset.
  std::map<uint64_t, Held> held;
  // The pieces in quarantine, in the order they were given back.
  std::deque<GivenBack> quarantine;
};

static Pool pool;

static uint64_t round_up(uint64_t value) {
  return (value + ALIGNMENT - 1) & ~(ALIGNMENT - 1);
}

// Where the region is asked for; anywhere unless a driver says.
static uintptr_t region_hint = 0;

static bool reserve_region() {
  if (pool.base == nullptr && !pool.unavailable) {
    pool.base = pool_region_reserve(REGION_BYTES, region_hint);
    pool.unavailable = pool.base == nullptr;
  }
  return pool.base != nullptr;
}

unsigned char *sim_pool_reserve_at(uintptr_t address) {
  region_hint = address;
  return reserve_region() ? pool.base : nullptr;
}

static void poison_through(uint64_t end) {
  if (end <= pool.poisoned_end) {
    return;
  }
  uint64_t step_end = pool.poisoned_end + POISON_STEP;
  uint64_t new_end = end > step_end ? end : step_end;
  new_end = new_end < REGION_BYTES ? new_end : REGION_BYTES;
  pool_region_poison(pool.base + pool.poisoned_end,
                     new_end - pool.poisoned_end);
  pool.poisoned_end = new_end;
}

// The first start at or after from, at most once round the region, with
// room for span bytes and a gap on both sides; 0 when there is none.
static uint64_t find_room(uint64_t from, uint64_t span) {
  uint64_t start = round_up(from);
  bool wrapped = false;
  for (;;) {
    if (start + span + GAP > REGION_BYTES) {
      if (wrapped) {
        return 0;
      }
      wrapped = true;
      start = GAP;
    }
    auto next = pool.held.lower_bound(start);
    if (next != pool.held.begin()) {
      auto before = std::prev(next);
      uint64_t before_end = before->first + before->second.span + GAP;
      if (before_end > start) {
        start = round_up(before_end);
        continue;
      }
    }
    if (next == pool.held.end() || start + span + GAP <= next->first) {
      return start;
    }
    start = round_up(next->first + next->second.span + GAP);
  }
}

static unsigned char *take_from_heap(uint64_t bytes, bool zeroed) {
  size_t size = bytes > 0 ? static_cast<size_t>(bytes) : 1;
  void *piece = zeroed ? calloc(1, size) : malloc(size);
  if (piece == nullptr) {
    sim_fail("the simulated platform ran out of memory");
  }
  return static_cast<unsigned char *>(piece);
}

// Lets go of the pieces whose quarantine is over; they were given back in
// order, so those are at the front.
static void end_quarantines() {
  while (!pool.quarantine.empty() &&
         pool.handed_out - pool.quarantine.front().handed_out_then >=
             QUARANTINE_BYTES) {
    pool.held.erase(pool.quarantine.front().offset);
    pool.quarantine.pop_front();
  }
}

unsigned char *sim_pool_take(uint64_t bytes, bool zeroed) {
  uint64_t span = round_up(bytes > 0 ? bytes : 1);
  pool.handed_out += span + GAP;
  end_quarantines();
  if (bytes > LARGEST_PIECE || !reserve_region()) {
    return take_from_heap(bytes, zeroed);
  }
  uint64_t start = find_room(pool.cursor, span);
  if (start == 0) {
    return take_from_heap(bytes, zeroed);
  }
  poison_through(start + span + GAP);
  pool.held[start] = Held{span, true};
  pool.cursor = start + span + GAP;
  unsigned char *piece = pool.base + start;
  pool_region_unpoison(piece, bytes);
  if (zeroed) {
    memset(piece, 0, static_cast<size_t>(bytes));
  }
  return piece;
}

static bool in_region(const unsigned char *piece) {
  return pool.base != nullptr && piece >= pool.base &&
         piece < pool.base + REGION_BYTES;
}

void sim_pool_give_back(unsigned char *piece) {
  if (piece == nullptr) {
    return;
  }
  if (!in_region(piece)) {
    free(piece);
    return;
  }
  uint64_t offset = static_cast<uint64_t>(piece - pool.base);
  auto found = pool.held.find(offset);
  if (found == pool.held.end()) {
    sim_fail("memory given back to the pool that it did not hand out");
    return;
  }
  if (!found->second.live) {
    sim_fail("memory given back to the pool twice");
    return;
  }
  pool_region_poison(piece, found->second.span);
  found->second.live = false;
  pool.quarantine.push_back(GivenBack{offset, pool.handed_out});
}

void sim_pool_rewind() {
  for (const GivenBack &given_back : pool.quarantine) {
    pool.held.erase(given_back.offset);
  }
  pool.quarantine.clear();
  pool.cursor = GAP;
}
