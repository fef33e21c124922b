// Turning fuzz input bytes into the host's calls and the world's settings.
#include "decode.h"

#include <string.h>

// An input is read front to back once; position only ever grows, so every take_ call after the end
// reads zeros.
bool reader_done(const ByteReader &reader) {
  return reader.position >= reader.size;
}

uint8_t take_byte(ByteReader *reader) {
  if (reader_done(*reader)) {
    return 0;
  }
  // A byte past the end reads as 0, which keeps each decoder total: a short input still yields a
  // full, if zero-laden, sequence of choices.
  return reader->data[reader->position++];
}

uint16_t take_u16(ByteReader *reader) {
  // Little-endian: the bytes 0x34, 0x12 give 0x1234; if the input ends after 0x34, the result is
  // 0x0034.
  uint16_t low = take_byte(reader);
  return static_cast<uint16_t>(low | (take_byte(reader) << 8));
}

uint32_t take_u32(ByteReader *reader) {
  uint32_t low = take_u16(reader);
  return low | (static_cast<uint32_t>(take_u16(reader)) << 16);
}

static const int32_t TELLING_EXTENTS[] = {0,          1,
                                          2,          3,
                                          4,          5,
                                          7,          -1,
                                          -2,         -3,
                                          INT32_MIN,  INT32_MIN + 1,
                                          INT32_MAX,  INT32_MAX - 1,
                                          0x7FFF,     0x8000,
                                          0xFFFF,     0x10000,
                                          0x10001,    0x2AAAAAAB,
                                          0x40000000, 0x55555556,
                                          46341,      26755,
                                          512,        999,
                                          640,        480,
                                          720,        352,
                                          288,        801,
                                          1024,       1366,
                                          154,        22};

// The first byte chooses the form by its value mod 8. Forms 0 to 2 give 0 to 255, form 3 gives 0
// to 2047, form 4 gives a table entry, form 5 gives any 32-bit value (negative ones too), form 6
// gives 0 to 65535, and form 7 gives -255 to 0. An exhausted input yields 0.
int32_t take_extent(ByteReader *reader) {
  uint8_t choice = take_byte(reader);
  switch (choice % 8) {
  case 0:
  case 1:
  case 2:
    return take_byte(reader);
  case 3:
    return take_u16(reader) % 2048;
  case 4: {
    size_t count = sizeof(TELLING_EXTENTS) / sizeof(TELLING_EXTENTS[0]);
    return TELLING_EXTENTS[take_byte(reader) % count];
  }
  case 5:
    return static_cast<int32_t>(take_u32(reader));
  case 6:
    return take_u16(reader);
  default:
    return -static_cast<int32_t>(take_byte(reader));
  }
}

int32_t take_frame_number(ByteReader *reader) {
  uint8_t choice = take_byte(reader);
  switch (choice % 6) {
  case 0:
    return -1;
  case 1:
    return 0;
  case 2:
  case 3:
    return take_byte(reader) % 8;
  case 4:
    // The choice byte's own high bit picks the end of the range, so no further byte is read: 4
    // gives INT32_MAX, and 130 (130 % 6 = 4, high bit set) gives INT32_MIN.
    return (choice & 0x80) != 0 ? INT32_MIN : INT32_MAX;
  default:
    return static_cast<int32_t>(take_u32(reader));
  }
}

int take_answer(ByteReader *reader) {
  uint8_t choice = take_byte(reader);
  switch (choice % 4) {
  case 0:
    return 0;
  case 1:
  case 2:
    return 1;
  default:
    // Either value is nonzero but not 1: 3 gives 0x100 and 0xFF gives -1.
    return (choice & 0x80) != 0 ? -1 : 0x100;
  }
}

WindowSlot take_window_slot(ByteReader *reader) {
  // SLOT_COUNT must be above zero for the modulo.
  return static_cast<WindowSlot>(take_byte(reader) % SLOT_COUNT);
}

static const UINT MESSAGES[] = {0x000F, 0x0200, 0x0201, 0x0202, 0x0465,
                                0x0466, 0x0467, 0x046E, 0x0470, 0x0005,
                                0x0203, 0x0204, 0x0000, 0x0478};

static UINT take_message(ByteReader *reader) {
  uint8_t choice = take_byte(reader);
  // Bytes 0xF0 to 0xFF, 16 of the 256 choices, give a raw message number; all other choices pick
  // from the table.
  if (choice >= 0xF0) {
    return take_u32(reader);
  }
  return MESSAGES[choice % (sizeof(MESSAGES) / sizeof(MESSAGES[0]))];
}

static WPARAM take_wparam(ByteReader *reader) {
  switch (take_byte(reader) % 4) {
  case 0:
    return 0;
  case 1:
    return 0x0001;
  case 2:
    return 0x0009;
  default:
    return take_u32(reader);
  }
}

// Client positions mostly inside a window of modest size; sometimes any
// 32-bit value, as the system packs positions left of or above the window.
static LPARAM take_lparam(ByteReader *reader) {
  uint32_t packed;
  if (take_byte(reader) % 4 == 3) {
    packed = take_u32(reader);
  } else {
    uint32_t x = take_u16(reader) % 1024;
    uint32_t y = take_u16(reader) % 1024;
    // Both coordinates are below 1024, so the packed word has a clear top bit and stays positive
    // once it is widened.
    packed = (y << 16) | x;
  }
  // The value is widened through int32_t, so on a 64-bit LPARAM a raw word with its top bit set is
  // sign-extended.
  return static_cast<LPARAM>(static_cast<int32_t>(packed));
}

static int other_edit_token = 0;

// Half the choices give the simulator's edit handle; the other two give null or an address the
// simulator never hands out.
static EditHandle take_edit(ByteReader *reader) {
  switch (take_byte(reader) % 4) {
  case 2:
    return nullptr;
  case 3:
    return &other_edit_token;
  default:
    return sim_edit_handle();
  }
}

// The order of the reads fixes how every stored input decodes, so reordering them changes what
// existing inputs replay. CALL_HOST_CHANGE is never produced here.
Callback take_callback(ByteReader *reader, const World &world) {
  Callback call;
  uint8_t kind = take_byte(reader) % 8;
  if (kind == 0) {
    call.kind = CALL_INIT;
  } else if (kind == 1) {
    call.kind = CALL_EXIT;
  } else if (kind <= 3) {
    call.kind = CALL_PROCESS;
    call.edit = take_edit(reader);
  } else {
    call.kind = CALL_MESSAGE;
    call.message = take_message(reader);
    call.wparam = take_wparam(reader);
    call.lparam = take_lparam(reader);
    call.edit = take_edit(reader);
    call.window = world.windows[take_window_slot(reader)];
  }
  return call;
}

static const char *const NAMED[] = {"Vantiq(\x89\xfc",  "Orrelin\x89\xfc",
                                    "Vantiq(\x89\xfc)", "Orrelin\x89\xfc)",
                                    "Vantiq(",          "Orrelin",
                                    "Duoscope",         "",
                                    "vantiq(\x89\xfc"};

// Every NAMED entry is copied without a bound, so capacity must exceed the longest of them. The
// raw form also needs a capacity of at least 1.
size_t take_filter_name(ByteReader *reader, char *text, size_t capacity) {
  uint8_t choice = take_byte(reader);
  size_t count = sizeof(NAMED) / sizeof(NAMED[0]);
  size_t length = 0;
  if (choice % 4 != 3) {
    // The low two bits of choice pick the form and the remaining bits pick the entry: choice 5
    // gives 5 % 4 = 1, a named entry, and 5 / 4 = 1 selects NAMED[1].
    const char *name = NAMED[(choice / 4) % count];
    length = strlen(name);
    memcpy(text, name, length);
  } else {
    length = take_byte(reader) % capacity;
    for (size_t i = 0; i < length; i++) {
      uint8_t byte = take_byte(reader);
      // A zero byte is replaced, so the text holds exactly length bytes before its terminator.
      text[i] = static_cast<char>(byte == 0 ? 0x89 : byte);
    }
  }
  text[length] = 0;
  return length;
}
