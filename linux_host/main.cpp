// A host for the real module files on Linux: maps the module as the system
// would, answers its imports and plays the host, so that its own bytes can
// be run on an emulated old processor.
//
//   module_loader --host 98|97|96 [--sse-refused MAP] [--stepped]
//                 [--no-cpuid] MODULE
//
// --host names the host version the module is built for. --sse-refused says
// that the run models a system that refuses SSE (the emulated processor
// faults every SSE instruction): the module's own probe must then fault
// once, at its SSE instruction, found through the module's linker map, and
// its own handler must carry on. --stepped steps every instruction of every
// call into the module and of its exception handlers, each to its return;
// the images of each frame are made smaller. --no-cpuid makes the processor
// one without CPUID, stepped: the EFLAGS ID bit stays 0, and CPUID must
// never run.
// Without --stepped, the run ends by counting the instructions of
// on_process per frame against their budget.
#include <stdio.h>
#include <string.h>

#include <string>

#include "checks.h"
#include "exceptions.h"
#include "frame_work.h"
#include "host.h"
#include "hostile_call.h"
#include "pe_image.h"
#include "probe_site.h"
#include "run_without_cpuid.h"
#include "scenarios.h"
#include "stepped_run.h"
#include "win32_imports.h"

struct Options {
  HostVersion version = HostVersion::V98;
  bool version_given = false;
  const char *map = nullptr;
  bool stepped = false;
  bool no_cpuid = false;
  const char *module = nullptr;
};

static bool parse_version(const char *text, HostVersion *version) {
  if (strcmp(text, "98") == 0) {
    *version = HostVersion::V98;
  } else if (strcmp(text, "97") == 0) {
    *version = HostVersion::V97;
  } else if (strcmp(text, "96") == 0) {
    *version = HostVersion::V96;
  } else {
    return false;
  }
  return true;
}

static bool parse_options(int argc, char **argv, Options *options) {
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--host") == 0 && i + 1 < argc) {
      options->version_given = parse_version(argv[++i], &options->version);
    } else if (strcmp(argv[i], "--stepped") == 0) {
      options->stepped = true;
    } else if (strcmp(argv[i], "--no-cpuid") == 0) {
      options->stepped = true;
      options->no_cpuid = true;
    } else if (strcmp(argv[i], "--sse-refused") == 0 && i + 1 < argc) {
      options->map = argv[++i];
    } else if (options->module == nullptr && argv[i][0] != '-') {
      options->module = argv[i];
    } else {
      return false;
    }
  }
  return options->version_given && options->module != nullptr;
}

static const char *base_name(const char *path) {
  const char *slash = strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

static void set_up_thread() {
  std::string error;
  if (!install_thread_block(&error)) {
    fail_and_exit("thread block: " + error);
  }
  uint32_t head = exception_list_through_fs();
  check(head == 0xFFFFFFFFu,
        "fs:[0] reads the thread block's empty exception chain",
        format("0x%x", head));
}

static void load(const Options &options, PeImage *image, uint32_t *probe_rva) {
  std::string error;
  if (!map_image(options.module, resolve_import, image, &error)) {
    fail_and_exit(format("load %s: %s", options.module, error.c_str()));
  }
  uint32_t shift = address_of(image->base) - image->preferred_base;
  check(shift != 0 && image->relocations_applied > 0,
        format("mapped away from its preferred base and relocated (%u fixups)",
               image->relocations_applied),
        format("shift 0x%x", shift));
  if (options.map != nullptr &&
      !find_probe(options.map, *image, probe_rva, &error)) {
    fail_and_exit("find the probe: " + error);
  }
  if (!protect_image(*image, &error)) {
    fail_and_exit("protect: " + error);
  }
}

int main(int argc, char **argv) {
  Options options;
  if (!parse_options(argc, argv, &options)) {
    fprintf(stderr,
            "usage: %s --host 98|97|96 [--sse-refused MAP] [--stepped] "
            "[--no-cpuid] MODULE\n",
            argv[0]);
    return 2;
  }
  hostile_has_sse = processor_has_sse() ? 1 : 0;
  printf("processor: %s\n", hostile_has_sse != 0 ? "has SSE" : "without SSE");
  set_up_thread();
  PeImage image = {};
  uint32_t probe_rva = 0;
  load(options, &image, &probe_rva);
  install_fault_dispatch(&image, base_name(options.module));
  RunPlan plan = run_plan(options.stepped);
  if (options.stepped) {
    start_stepped_run(plan);
  }
  if (options.no_cpuid) {
    start_run_without_cpuid();
  }
  host.version = options.version;
  const uint32_t *table = attach_module(image);
  if (table == nullptr) {
    return print_summary();
  }
  start_host(options.version, table, plan);
  start_module();
  check_worked_layouts();
  check_pointer_sends();
  // The count steps on_process under its own trap handler, which would take
  // the place of the stepped run's.
  if (!options.stepped) {
    check_work_per_frame(image, base_name(options.module));
  }
  stop_module();
  check_handled_faults(image, probe_rva);
  if (options.stepped) {
    check_stepped_run(options.map != nullptr);
  }
  if (options.no_cpuid) {
    check_run_without_cpuid();
  }
  return print_summary();
}
