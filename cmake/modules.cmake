# The three i686 plug-in modules: no C runtime, one export, and nothing a
# Pentium cannot run, so that they load and work on any processor and any
# Windows from 95 and NT 4.0 on. No MMX or SSE anywhere (Windows 95 and NT
# 4.0 fault on any SSE instruction, whatever the processor); arithmetic in
# x87.
enable_language(ASM RC)

set(MODULE_COMPILE_OPTIONS
  -O2 -march=pentium -mno-mmx -mno-sse -mfpmath=387 -ffp-contract=off
  # The host calls with a stack aligned to 4 bytes only; nothing may
  # assume more.
  -mincoming-stack-boundary=2
  -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
  -fno-stack-protector -mno-stack-arg-probe -fno-threadsafe-statics
  # The fill loop must not be turned back into a call of itself.
  -fno-tree-loop-distribute-patterns
  # No checkout path may reach the module bytes.
  -ffile-prefix-map=${CMAKE_SOURCE_DIR}=.
  -Wall -Wextra -Werror)
set(MODULE_LINK_OPTIONS
  -nostdlib -nostartfiles -shared
  -Wl,--entry,_module_entry@12
  -Wl,--subsystem,windows:4.0
  -Wl,--major-os-version,4 -Wl,--minor-os-version,0
  -Wl,--gc-sections -s
  # Without a link time in the headers, one commit gives the same bytes on
  # every build, so a published module can be checked against its source.
  -Wl,--no-insert-timestamp
  ${CMAKE_SOURCE_DIR}/platform/win32/module.def)

# The SSE2 copy loops alone may use SSE2: block_copy runs them only where
# the processor reports SSE2 and Windows has let an SSE instruction run.
# Every routine in them is named gated_..., which the module check finds in
# the linker map.
set_source_files_properties(runtime/gated_sse2_copy.cpp
  PROPERTIES COMPILE_OPTIONS -msse2)

# What runtime/ learns by trying on the real processor and system.
set(MODULE_PLATFORM_SOURCES
  platform/win32/module_entry.cpp
  platform/win32/processor_seams.cpp
  platform/win32/processor_probes.S)

# What the version resource (platform/win32/version_resource.rc) says beside
# each module's own name: the version from version.txt, as text and as the
# four numbers of the file version (0.10 gives 0,10,0,0), and the copyright
# and licence name from LICENSE.
string(REPLACE "." ";" version_numbers ${DUOSCOPE_VERSION})
list(LENGTH version_numbers version_parts)
if(version_parts GREATER 4 OR
   NOT DUOSCOPE_VERSION MATCHES "^[0-9]+(\\.[0-9]+)*$")
  message(FATAL_ERROR "version.txt: ${DUOSCOPE_VERSION} is not up to four "
                      "numbers joined by dots")
endif()
while(version_parts LESS 4)
  list(APPEND version_numbers 0)
  math(EXPR version_parts "${version_parts} + 1")
endwhile()
list(JOIN version_numbers "," DUOSCOPE_VERSION_NUMBERS)
file(STRINGS LICENSE DUOSCOPE_LICENCE LIMIT_COUNT 1)
file(STRINGS LICENSE DUOSCOPE_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/version_resource.h
  CONTENT [[
// Written by cmake/modules.cmake from version.txt and LICENSE.
#define DUOSCOPE_VERSION_TEXT "@DUOSCOPE_VERSION@"
#define DUOSCOPE_VERSION_NUMBERS @DUOSCOPE_VERSION_NUMBERS@
#define DUOSCOPE_COPYRIGHT "@DUOSCOPE_COPYRIGHT@"
#define DUOSCOPE_LICENCE "@DUOSCOPE_LICENCE@"
]] @ONLY)

# One module file: the sources built with the modules' options, named
# <output>.auf in <folder> with its map beside it. The map says where each
# routine lies in the module, for the check that only gated_ routines hold
# instructions beyond a Pentium's; it never enters the module's bytes.
#   add_module_file(<target> <output> <folder> SOURCES <source>...
#                   [OPTIONS <extra C++ option>...])
function(add_module_file target output folder)
  cmake_parse_arguments(FILE "" "" "SOURCES;OPTIONS" ${ARGN})
  add_library(${target} MODULE ${FILE_SOURCES})
  target_include_directories(${target} PRIVATE
    ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/platform/win32
    ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${MODULE_COMPILE_OPTIONS}
                              -ffunction-sections -fdata-sections
                              ${FILE_OPTIONS}>)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:ASM>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.>)
  target_link_options(${target} PRIVATE ${MODULE_LINK_OPTIONS}
    -Wl,-Map,${folder}/${output}.map)
  target_link_libraries(${target} PRIVATE user32 gdi32 kernel32)
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX ".auf" OUTPUT_NAME ${output}
    LIBRARY_OUTPUT_DIRECTORY ${folder})
endfunction()

foreach(module ${MODULES})
  string(TOUPPER ${module} upper)
  add_module_file(${module} ${module} ${CMAKE_BINARY_DIR}/dist SOURCES
    ${SHARED_SOURCES} ${${upper}_SOURCES} ${MODULE_PLATFORM_SOURCES})
endforeach()

add_subdirectory(conformance_host)

# Broken builds that show each rule of the module check failing.
include(cmake/broken_modules.cmake)
