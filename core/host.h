// The records, services and notification numbers exchanged with the host.
// Every word of the host's records is pointer-sized on the 32-bit host, so
// the records are laid out in pointer-sized words here as well; the i686
// build therefore matches the host's byte offsets exactly.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform.h"

typedef void *EditHandle;
typedef intptr_t Word;

struct FilterTable;
struct FrameProcInfo;
struct HostSysInfo;

typedef int(HOST_CALL *ProcessCallback)(FilterTable *filter,
                                        FrameProcInfo *info);
typedef int(HOST_CALL *InitCallback)(FilterTable *filter);
typedef int(HOST_CALL *ExitCallback)(FilterTable *filter);
typedef int(HOST_CALL *WindowMessageCallback)(HWND window, UINT message,
                                              WPARAM wparam, LPARAM lparam,
                                              EditHandle edit,
                                              FilterTable *filter);

typedef void *(HOST_CALL *LegacyFrameImageService)(EditHandle edit,
                                                   int32_t frame);
typedef int(HOST_CALL *EditQueryService)(EditHandle edit);
typedef int(HOST_CALL *FilterWindowShownService)(FilterTable *filter);
typedef int(HOST_CALL *QuerySysInfoService)(EditHandle edit, HostSysInfo *info);
typedef FilterTable *(HOST_CALL *FilterAtService)(int32_t index);
typedef void *(HOST_CALL *DisplayImageService)(EditHandle edit,
                                               int32_t selector);
typedef int(HOST_CALL *SourceImageService)(EditHandle edit, int32_t frame,
                                           void *destination, int32_t selector);

// The host's service table; slot n lies at word n.
//
// Any service, and any message the plug-in sends to a window, may call back
// into the plug-in before it returns: any callback may run, on_exit
// included, and release the buffers, make new ones or change last_frame.
// So nothing read from view_state before such a call is trusted after it
// (buffer_generation tells whether the pair changed), and what is needed
// after the call is kept in locals. The host may change its frame record
// meanwhile as well: on_process reads every size, pointer and byte count
// from it once, on entry, and uses only those (FrameRequest). A block
// handed to a service stays committed until the service returns, whatever
// the re-entry released. The comments elsewhere call this a re-entry.
struct HostServices {
  Word unused0[2];
  LegacyFrameImageService legacy_frame_image; // 2
  Word unused3;
  EditQueryService edit_is_open; // 4
  Word unused5;
  EditQueryService current_frame; // 6
  Word unused7[15];
  FilterWindowShownService filter_window_shown; // 22
  Word unused23[2];
  EditQueryService active_query; // 25
  Word unused26[14];
  QuerySysInfoService query_sys_info; // 40
  FilterAtService filter_at;          // 41
  Word unused42[5];
  DisplayImageService display_image; // 47
  SourceImageService source_image;   // 48
};

static_assert(offsetof(HostServices, legacy_frame_image) == 2 * sizeof(Word),
              "legacy_frame_image is slot 2");
static_assert(offsetof(HostServices, edit_is_open) == 4 * sizeof(Word),
              "edit_is_open is slot 4");
static_assert(offsetof(HostServices, current_frame) == 6 * sizeof(Word),
              "current_frame is slot 6");
static_assert(offsetof(HostServices, filter_window_shown) == 22 * sizeof(Word),
              "filter_window_shown is slot 22");
static_assert(offsetof(HostServices, active_query) == 25 * sizeof(Word),
              "active_query is slot 25");
static_assert(offsetof(HostServices, query_sys_info) == 40 * sizeof(Word),
              "query_sys_info is slot 40");
static_assert(offsetof(HostServices, filter_at) == 41 * sizeof(Word),
              "filter_at is slot 41");
static_assert(offsetof(HostServices, display_image) == 47 * sizeof(Word),
              "display_image is slot 47");
static_assert(offsetof(HostServices, source_image) == 48 * sizeof(Word),
              "source_image is slot 48");

// The plug-in's self-description, and the layout of every filter record the
// host passes back: 35 words.
struct FilterTable {
  uintptr_t flag_word;
  Word window_width;
  Word window_height;
  const char *name_text;
  Word unused4[8];
  ProcessCallback on_process;
  InitCallback on_init;
  ExitCallback on_exit;
  Word unused15;
  WindowMessageCallback on_window_message;
  Word unused17[4];
  const char *info_text;
  Word unused22[2];
  HostServices *services;
  HWND tool_window;
  Word unused26[9];
};

static_assert(sizeof(FilterTable) == 35 * sizeof(Word),
              "the filter table is 35 words");
static_assert(sizeof(Word) != 4 || sizeof(FilterTable) == 140,
              "the filter table is 140 bytes on the host");
static_assert(offsetof(FilterTable, name_text) == 3 * sizeof(Word), "word 3");
static_assert(offsetof(FilterTable, on_process) == 12 * sizeof(Word),
              "word 12");
static_assert(offsetof(FilterTable, on_init) == 13 * sizeof(Word), "word 13");
static_assert(offsetof(FilterTable, on_exit) == 14 * sizeof(Word), "word 14");
static_assert(offsetof(FilterTable, on_window_message) == 16 * sizeof(Word),
              "word 16");
static_assert(offsetof(FilterTable, info_text) == 21 * sizeof(Word), "word 21");
static_assert(offsetof(FilterTable, services) == 24 * sizeof(Word), "word 24");
static_assert(offsetof(FilterTable, tool_window) == 25 * sizeof(Word),
              "word 25");

// The per-frame record handed to on_process; only these fields are read.
struct FrameProcInfo {
  int32_t unused0[3];
  int32_t width;  // 12
  int32_t height; // 16
  int32_t unused20[4];
  int32_t source_width;  // 36
  int32_t source_height; // 40
  int32_t unused44[3];
  unsigned char *pixels; // 56
  EditHandle edit;       // 60
};

static_assert(offsetof(FrameProcInfo, width) == 12, "byte 12");
static_assert(offsetof(FrameProcInfo, height) == 16, "byte 16");
static_assert(offsetof(FrameProcInfo, source_width) == 36, "byte 36");
static_assert(offsetof(FrameProcInfo, source_height) == 40, "byte 40");
static_assert(offsetof(FrameProcInfo, pixels) == 56, "byte 56");
static_assert(sizeof(Word) != 4 || offsetof(FrameProcInfo, edit) == 60,
              "byte 60 on the host");

// 76 bytes; only the frame-memory dimensions are read.
struct HostSysInfo {
  int32_t unused0[11];
  int32_t frame_mem_width;  // 44
  int32_t frame_mem_height; // 48
  int32_t unused52[6];
};

static_assert(sizeof(HostSysInfo) == 76, "HostSysInfo is 76 bytes");
static_assert(offsetof(HostSysInfo, frame_mem_width) == 44, "byte 44");
static_assert(offsetof(HostSysInfo, frame_mem_height) == 48, "byte 48");

// Host notifications received by on_window_message.
enum : UINT {
  MSG_RESET = 0x0465,
  MSG_RELEASE = 0x0466,
  MSG_PREPARE = 0x0467,
  MSG_VISIBILITY = 0x046E,
  MSG_REDRAW = 0x0470,
};

// Messages sent to the partner filters' windows.
enum : UINT {
  FWD_MOUSE_DOWN = 0x0478,
  FWD_MOUSE_UP = 0x0479,
  FWD_MOUSE_MOVE = 0x047A,
};
