# With FUZZ_COVERAGE on, the fuzz targets also record clang's source-based
# coverage of the product code (each module's own library; the harness and
# the simulated platform stay uninstrumented), so that
# scripts/fuzz-coverage.sh can show which lines the kept corpus reaches.
# Everything else about the build is the fuzz build's own, so that the
# lines counted are the lines the fuzzer runs.
option(FUZZ_COVERAGE "Record source-based coverage in the fuzz targets" OFF)
if(NOT FUZZ_COVERAGE)
  return()
endif()

foreach(module ${MODULES})
  string(TOLOWER ${module} lower)
  target_compile_options(fuzz_${lower}_core PRIVATE -fprofile-instr-generate
                         -fcoverage-mapping)
  target_link_options(fuzz_${lower} PRIVATE -fprofile-instr-generate)
endforeach()
