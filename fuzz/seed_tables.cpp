// Prints the shared tables that fuzz/make_seeds.py turns into kept inputs,
// one row a line, so that the seeds follow the tables the other checkers
// read, by name and in the tables' own order, without a second copy of them:
//   capacity NAME HOST FRAME_MEMORY_WIDTH FRAME_MEMORY_HEIGHT WIDTH HEIGHT
//   host_change INDEX NAME
//   host_service NEWEST_NAME LEGACY_NAME
//   host_frames BEFORE NOW
//   remade_pair NAME FIRST_STEP SECOND_STEP
//   worked_layout NAME CLIENT_W CLIENT_H SOURCE_W SOURCE_H DISPLAY_W DISPLAY_H
// HOST is frame_memory or fixed; INDEX is the row's place in the call-back
// table, which is what the fuzz target reads from an input; a service the
// legacy modules never call has LEGACY_NAME "-"; BEFORE and NOW are the
// frames of the call-back table's scene.
#include "tests/cases/capacity_boundaries.h"
#include "tests/cases/host_callback_behaviours.h"
#include "tests/cases/remade_pair_cases.h"
#include "tests/cases/worked_layouts.h"

#include <stdio.h>

static const char *capacity_host_name(CapacityHost host) {
  return host == FRAME_MEMORY_HOST ? "frame_memory" : "fixed";
}

static void print_capacity_rows() {
  for (const CapacityBoundary &row : CAPACITY_BOUNDARIES) {
    printf("capacity %s %s %d %d %d %d\n", row.name,
           capacity_host_name(row.host), row.frame_mem_width,
           row.frame_mem_height, row.image_width, row.image_height);
  }
}

static void print_host_changes() {
  for (int index = 0; index < HOST_CALLBACK_CASE_COUNT; index++) {
    printf("host_change %d %s\n", index, HOST_CALLBACK_CASES[index].name);
  }
}

// The services of on_process in the order the table lists them, which is the
// order on_process calls them.
static void print_host_services() {
  for (const HostCallbackServiceRow &row : HOST_CALLBACK_SERVICES) {
    printf("host_service %s %s\n", row.newest_name,
           row.legacy_name != nullptr ? row.legacy_name : "-");
  }
  printf("host_frames %d %d\n", HOST_CALLBACK_FRAME_BEFORE,
         HOST_CALLBACK_FRAME_NOW);
}

// The step's name as the table's enumeration spells it.
static const char *remade_step_name(RemadePairStep step) {
  switch (step) {
  case REMADE_RELEASE:
    return "REMADE_RELEASE";
  case REMADE_HIDE:
    return "REMADE_HIDE";
  case REMADE_SHOW:
    return "REMADE_SHOW";
  case REMADE_RESET:
    return "REMADE_RESET";
  default:
    return "REMADE_PREPARE";
  }
}

static void print_remade_pairs() {
  for (const RemadePairCase &row : REMADE_PAIR_CASES) {
    printf("remade_pair %s %s %s\n", row.name, remade_step_name(row.steps[0]),
           remade_step_name(row.steps[1]));
  }
}

static void print_worked_layouts() {
  for (const WorkedLayout &row : WORKED_LAYOUTS) {
    printf("worked_layout %s %d %d %d %d %d %d\n", row.name, row.client_width,
           row.client_height, row.source_width, row.source_height,
           row.display_width, row.display_height);
  }
}

int main() {
  print_capacity_rows();
  print_host_changes();
  print_host_services();
  print_remade_pairs();
  print_worked_layouts();
  return 0;
}
