# Native build for tests: the same core sources, linked per module against
# the simulated platform instead of Win32.
enable_testing()
find_package(GTest REQUIRED)

set(NATIVE_COMPILE_OPTIONS -ffp-contract=off -Wall -Wextra -Werror)

# The tests run under AddressSanitizer: the simulated platform's blocks and
# the host's images are exactly sized pieces of a poisoned pool, and a read
# or write even one byte past either must fail the test that made it
# rather than pass unnoticed. The benchmark links copies built without it, so that its
# figures measure the code and not the checks.
set(TEST_SANITIZE -fsanitize=address -fno-omit-frame-pointer)

# The tests' own code, gtest's templates and all, is most of the native
# build: it is compiled for a quick build (-Og) with line tables alone,
# enough for the sanitizer's reports and a debugger's stepping. The sources
# under test keep the build type's optimisation in their libraries.
set(TEST_CODE_OPTIONS -Og -g1)

# The simulated platform and one library per module, holding exactly that
# module's pieces, named with suffix and built with the given options.
function(add_native_libraries suffix)
  add_library(sim${suffix} STATIC sim/sim_win32.cpp sim/sim_host.cpp
              sim/sim_processor.cpp sim/sim_pool.cpp
              sim/pool_region_posix.cpp)
  target_include_directories(sim${suffix} PUBLIC ${CMAKE_SOURCE_DIR}
                             ${CMAKE_SOURCE_DIR}/sim)
  target_compile_options(sim${suffix} PRIVATE ${NATIVE_COMPILE_OPTIONS} ${ARGN})
  target_link_options(sim${suffix} PUBLIC ${ARGN})
  foreach(module ${MODULES})
    string(TOUPPER ${module} upper)
    string(TOLOWER ${module} lower)
    add_library(${lower}_core${suffix} STATIC ${SHARED_SOURCES}
                ${${upper}_SOURCES})
    target_link_libraries(${lower}_core${suffix} PUBLIC sim${suffix})
    target_compile_options(${lower}_core${suffix} PRIVATE
                           ${NATIVE_COMPILE_OPTIONS} ${ARGN})
  endforeach()
endfunction()

add_native_libraries("" ${TEST_SANITIZE})
add_native_libraries(_unchecked)

add_subdirectory(tests)
add_subdirectory(bench)
add_subdirectory(fuzz)
