# Deliberately broken builds of Tandemis.auf, one per rule of the module
# check, to show that the check fails each of them for that rule alone. Each
# is the real module with one flag added, or with core/fp_env.cpp patched
# at build time by one patch from tests/modules/broken/, so that each
# differs from the real guard by its one fault whatever else the guard
# becomes; a patch whose context no longer matches stops the build. They
# go to build/modules/broken/, with
# their maps, never to dist/ nor into the package, and are built only by
# the target broken_modules (scripts/test-modules.sh).
add_custom_target(broken_modules)

set(GUARD_SOURCE core/fp_env.cpp)

# add_broken_module(<name> [OPTIONS <compile option>...] [PATCH_GUARD])
# PATCH_GUARD builds the module with tests/modules/broken/<name>.patch
# applied to the guard, exactly, with no fuzz.
function(add_broken_module name)
  cmake_parse_arguments(BROKEN "PATCH_GUARD" "" "OPTIONS" ${ARGN})
  set(sources ${SHARED_SOURCES} ${TANDEMIS_SOURCES} ${MODULE_PLATFORM_SOURCES})
  if(BROKEN_PATCH_GUARD)
    if(NOT GUARD_SOURCE IN_LIST sources)
      message(FATAL_ERROR "broken module ${name}: ${GUARD_SOURCE} is not a source")
    endif()
    set(real ${CMAKE_SOURCE_DIR}/${GUARD_SOURCE})
    set(patch ${CMAKE_SOURCE_DIR}/tests/modules/broken/${name}.patch)
    set(broken ${CMAKE_BINARY_DIR}/broken/${name}_fp_env.cpp)
    add_custom_command(OUTPUT ${broken}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/broken
      COMMAND patch --quiet --fuzz=0 --reject-file=- --output=${broken}
              ${real} ${patch}
      DEPENDS ${real} ${patch}
      COMMENT "Deriving the ${name} guard from ${GUARD_SOURCE}")
    # The guard's own includes are relative to core/.
    set_source_files_properties(${broken} PROPERTIES
      INCLUDE_DIRECTORIES ${CMAKE_SOURCE_DIR}/core)
    list(TRANSFORM sources REPLACE "^${GUARD_SOURCE}$" ${broken})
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
