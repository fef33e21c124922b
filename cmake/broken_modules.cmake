# Deliberately broken builds of Tandemis.auf, the controls, each showing that
# a stage fails it for its one rule alone. They are listed once, one a line,
# in tests/modules/broken/controls.txt, with the stages that run them. Each
# is the real module with its flags added, or with one of
# its sources patched at build time by one patch from tests/modules/broken/,
# so that each differs from the real module by its one fault whatever else
# that source becomes; a patch whose context no longer matches stops the
# build. They go to build/modules/broken/, with their maps, never to dist/
# nor into the package, and are built only by the target broken_modules.
add_custom_target(broken_modules)

set(CONTROL_LIST ${CMAKE_SOURCE_DIR}/tests/modules/broken/controls.txt)
set(CONTROL_STAGES modules old-processors wine)

# add_broken_module(<name> [OPTIONS <compile option>...] [PATCH <source>])
# PATCH builds the module with tests/modules/broken/<name>.patch applied to
# <source>, exactly, with no fuzz.
function(add_broken_module name)
  cmake_parse_arguments(BROKEN "" "PATCH" "OPTIONS" ${ARGN})
  set(sources ${SHARED_SOURCES} ${TANDEMIS_SOURCES} ${MODULE_PLATFORM_SOURCES})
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

# One control line: "name | build | stages | rule | words" (the list's own
# head explains them). Sets control_name, control_options, control_patched,
# control_stages, control_rule and control_words in the caller; stops on a
# line that lacks a field or names no stage, or an unknown one.
macro(read_control_line line)
  string(REPLACE "|" ";" control_fields "${line}")
  list(LENGTH control_fields control_count)
  if(NOT control_count EQUAL 5)
    message(FATAL_ERROR "${CONTROL_LIST}: not five fields: ${line}")
  endif()
  list(TRANSFORM control_fields STRIP)
  list(GET control_fields 0 control_name)
  list(GET control_fields 1 control_build)
  list(GET control_fields 2 control_stage_text)
  list(GET control_fields 3 control_rule)
  list(GET control_fields 4 control_words)
  if(control_rule STREQUAL "" OR control_words STREQUAL "")
    message(FATAL_ERROR "${CONTROL_LIST}: ${control_name} has no rule or no words")
  endif()
  # Both go into a C++ string as they are.
  if("${control_rule}${control_words}" MATCHES "[\"\\\\]")
    message(FATAL_ERROR "${CONTROL_LIST}: ${control_name}: a quote or backslash")
  endif()
  separate_arguments(control_stages UNIX_COMMAND "${control_stage_text}")
  if(NOT control_stages)
    message(FATAL_ERROR "${CONTROL_LIST}: no stage runs ${control_name}")
  endif()
  foreach(stage ${control_stages})
    if(NOT stage IN_LIST CONTROL_STAGES)
      message(FATAL_ERROR "${CONTROL_LIST}: ${control_name}: no stage ${stage}")
    endif()
  endforeach()
  set(control_options "")
  set(control_patched "")
  if(NOT control_build STREQUAL "-")
    separate_arguments(control_tokens UNIX_COMMAND "${control_build}")
    foreach(token ${control_tokens})
      if(token MATCHES "^-")
        list(APPEND control_options ${token})
      elseif(control_patched STREQUAL "")
        set(control_patched ${token})
      else()
        message(FATAL_ERROR "${CONTROL_LIST}: ${control_name} patches two sources")
      endif()
    endforeach()
  endif()
endmacro()

# A C++ table of the controls one stage runs, for a checker that cannot read
# the list at run time: { name, rule, words } a line.
function(write_control_table stage output)
  set(rows "")
  foreach(line ${ARGN})
    read_control_line("${line}")
    if(stage IN_LIST control_stages)
      string(APPEND rows "    {\"${control_name}\", \"${control_rule}\", \"${control_words}\"},\n")
    endif()
  endforeach()
  file(CONFIGURE OUTPUT ${output} CONTENT
    "// Written by cmake from tests/modules/broken/controls.txt.\n${rows}" @ONLY)
endfunction()

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CONTROL_LIST})
file(STRINGS ${CONTROL_LIST} control_lines REGEX "^[^#]")
set(listed_patches "")
foreach(line ${control_lines})
  read_control_line("${line}")
  set(patch_file tests/modules/broken/${control_name}.patch)
  if(control_patched STREQUAL "")
    add_broken_module(${control_name} OPTIONS ${control_options})
  else()
    add_broken_module(${control_name} OPTIONS ${control_options}
      PATCH ${control_patched})
    list(APPEND listed_patches ${patch_file})
  endif()
endforeach()
# A patch no line names would be a broken build nothing builds or runs.
file(GLOB found_patches RELATIVE ${CMAKE_SOURCE_DIR}
  ${CMAKE_SOURCE_DIR}/tests/modules/broken/*.patch)
foreach(patch_file ${found_patches})
  if(NOT patch_file IN_LIST listed_patches)
    message(FATAL_ERROR "${patch_file}: no line of ${CONTROL_LIST} builds it")
  endif()
endforeach()
write_control_table(wine ${CMAKE_BINARY_DIR}/generated/wine_controls.inc
  ${control_lines})
