// Reading a fuzz input as a stream of small choices: sizes, frame numbers,
// answers, messages and whole callbacks. An exhausted input reads as zeros.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "callback.h"
#include "world.h"

struct ByteReader {
  const uint8_t *data;
  size_t size;
  size_t position;
};

bool reader_done(const ByteReader &reader);
uint8_t take_byte(ByteReader *reader);
uint16_t take_u16(ByteReader *reader);
uint32_t take_u32(ByteReader *reader);

// Any signed 32-bit size, weighted towards small ones and towards the
// values where arithmetic goes wrong: 0, 1, odd, negative, 2^31 - 1, and
// products that pass 2^31 or 2^32.
int32_t take_extent(ByteReader *reader);

// Any frame number, weighted towards -1, 0 and small ones.
int32_t take_frame_number(ByteReader *reader);

// A host answer: 0, 1 or another nonzero value.
int take_answer(ByteReader *reader);

WindowSlot take_window_slot(ByteReader *reader);

// A callback of any kind, with any message, wparam, lparam and edit.
Callback take_callback(ByteReader *reader, const World &world);

// A name for a record of the host's filter list: the partner names, near
// misses of them, or raw bytes. Returns its length, at most capacity - 1;
// the text is NUL-terminated.
size_t take_filter_name(ByteReader *reader, char *text, size_t capacity);
