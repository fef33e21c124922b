# Deliberately broken builds of Tandemis.auf, each showing that a check
# fails it for its one rule alone: the module check (scripts/test-modules.sh)
# for the rules of its code audit, the old-processor stage
# (scripts/test-old-processors.sh) for what the module does on the
# processor. Each is the real module with one flag added, or with one of
# its sources patched at build time by one patch from tests/modules/broken/,
# so that each differs from the real module by its one fault whatever else
# that source becomes; a patch whose context no longer matches stops the
# build. They go to build/modules/broken/, with their maps, never to dist/
# nor into the package, and are built only by the target broken_modules.
add_custom_target(broken_modules)

set(GUARD_SOURCE core/fp_env.cpp)

# add_broken_module(<name> [OPTIONS <compile option>...]
#                   [PATCH_GUARD | PATCH <source>])
# PATCH builds the module with tests/modules/broken/<name>.patch applied to
# <source>, exactly, with no fuzz; PATCH_GUARD patches the guard.
function(add_broken_module name)
  cmake_parse_arguments(BROKEN "PATCH_GUARD" "PATCH" "OPTIONS" ${ARGN})
  set(sources ${SHARED_SOURCES} ${TANDEMIS_SOURCES} ${MODULE_PLATFORM_SOURCES})
  if(BROKEN_PATCH_GUARD)
    set(BROKEN_PATCH ${GUARD_SOURCE})
  endif()
  if(BROKEN_PATCH)
    if(NOT BROKEN_PATCH IN_LIST sources)
      message(FATAL_ERROR "broken module ${name}: ${BROKEN_PATCH} is not a source")
    endif()
    get_filename_component(source_name ${BROKEN_PATCH} NAME)
    get_filename_component(source_folder ${BROKEN_PATCH} DIRECTORY)
    set(real ${CMAKE_SOURCE_DIR}/${BROKEN_PATCH})
    set(patch ${CMAKE_SOURCE_DIR}/tests/modules/broken/${name}.patch)
    set(broken ${CMAKE_BINARY_DIR}/broken/${name}_${source_name})
    add_custom_command(OUTPUT ${broken}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/broken
      COMMAND patch --quiet --fuzz=0 --reject-file=- --output=${broken}
              ${real} ${patch}
      DEPENDS ${real} ${patch}
      COMMENT "Deriving the ${name} source from ${BROKEN_PATCH}")
    # The source's own includes are relative to its folder.
    set_source_files_properties(${broken} PROPERTIES
      INCLUDE_DIRECTORIES ${CMAKE_SOURCE_DIR}/${source_folder})
    list(TRANSFORM sources REPLACE "^${BROKEN_PATCH}$" ${broken})
  endif()
  set(target broken_${name})
  add_module_file(${target} ${name} ${CMAKE_BINARY_DIR}/broken
    SOURCES ${sources} OPTIONS ${BROKEN_OPTIONS})
  set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  add_dependencies(broken_modules ${target})
endfunction()

# Beyond i586: compiled for a Pentium Pro (conditional moves, fcomi), and
# with the arithmetic in SSE2 under an MXCSR guard, as the modules once did
# (SSE outside the gated_ routines).
add_broken_module(pentiumpro OPTIONS -march=pentiumpro)
add_broken_module(sse2_arithmetic OPTIONS -msse2 -mfpmath=sse PATCH_GUARD)
# x87 outside a guard: the geometry computed with no guard at all.
add_broken_module(unguarded PATCH_GUARD)
# A call inside a guard.
add_broken_module(call_in_guard PATCH_GUARD)
# A guard left by a return before frstor.
add_broken_module(leaky_guard PATCH_GUARD)

# What the module does on the processor, each found by the old-processor
# stage: the SSE probe leaving its exception frame linked; CPUID run without
# the ID-flag test, at the first copy and only after the first frame, and
# after clearing the trap flag; the SSE probe run on every copy instead of
# once; the x87 state handed back changed.
add_broken_module(frame_left_linked PATCH platform/win32/processor_probes.S)
add_broken_module(cpuid_unchecked PATCH runtime/processor.cpp)
add_broken_module(cpuid_after_first_frame PATCH runtime/block_copy.cpp)
add_broken_module(trap_flag_cleared PATCH runtime/processor.cpp)
add_broken_module(probe_every_copy PATCH runtime/block_copy.cpp)
add_broken_module(x87_state_changed PATCH_GUARD)

# What only the Wine stage finds: SSE2 copies taken without asking the
# system whether SSE may run, which under Windows 95 and NT 4.0 would fault;
# the MXCSR handed back changed, by the probe after its SSE instruction.
add_broken_module(sse_unasked PATCH runtime/block_copy.cpp)
add_broken_module(mxcsr_changed PATCH platform/win32/processor_probes.S)
