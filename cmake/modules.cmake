# The three i686 plug-in modules: no C runtime, one export, SSE2 arithmetic
# so results do not depend on the x87 precision the host leaves set.
set(MODULE_COMPILE_OPTIONS
  -O2 -msse2 -mfpmath=sse -ffp-contract=off
  # The host calls with a stack aligned to 4 bytes only; SSE spills must not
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

foreach(module ${MODULES})
  string(TOUPPER ${module} upper)
  add_library(${module} MODULE
    ${SHARED_SOURCES} ${${upper}_SOURCES} platform/win32/module_entry.cpp)
  target_include_directories(${module} PRIVATE
    ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/platform/win32)
  target_compile_options(${module} PRIVATE
    ${MODULE_COMPILE_OPTIONS} -ffunction-sections -fdata-sections)
  target_link_options(${module} PRIVATE ${MODULE_LINK_OPTIONS})
  target_link_libraries(${module} PRIVATE user32 gdi32 kernel32)
  set_target_properties(${module} PROPERTIES
    PREFIX "" SUFFIX ".auf" OUTPUT_NAME ${module}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/dist)
endforeach()

add_subdirectory(conformance_host)

# Broken builds that show each rule of the module check failing.
include(cmake/broken_modules.cmake)
