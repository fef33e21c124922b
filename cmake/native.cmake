# Native build for tests: the same core sources, linked per module against
# the simulated platform instead of Win32.
enable_testing()
find_package(GTest REQUIRED)

set(NATIVE_COMPILE_OPTIONS -ffp-contract=off -Wall -Wextra -Werror)

add_library(sim STATIC sim/sim_win32.cpp sim/sim_host.cpp)
target_include_directories(sim PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/sim)
target_compile_options(sim PRIVATE ${NATIVE_COMPILE_OPTIONS})

# One library per module, holding exactly that module's pieces.
foreach(module ${MODULES})
  string(TOUPPER ${module} upper)
  string(TOLOWER ${module} lower)
  add_library(${lower}_core STATIC ${SHARED_SOURCES} ${${upper}_SOURCES})
  target_link_libraries(${lower}_core PUBLIC sim)
  target_compile_options(${lower}_core PRIVATE ${NATIVE_COMPILE_OPTIONS})
endforeach()

add_subdirectory(tests)
add_subdirectory(bench)
add_subdirectory(fuzz)
