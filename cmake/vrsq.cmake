# Build helpers shared by every component.

# vrsq_export_map(target mapfile): link a shared library with a linker
# version script, so that only the names the script lists are exported even
# when a header (the standard library's among them) asks for default
# visibility.
#
# On Windows the exports are those of the module definition file named after
# the target beside the map, when there is one (vrsq_windows_exports).
function(vrsq_export_map target mapfile)
  if(WIN32)
    get_filename_component(dir ${mapfile} DIRECTORY)
    vrsq_windows_exports(${target} ${dir}/${target}.def)
    return()
  endif()
  target_link_options(${target} PRIVATE "-Wl,--version-script=${mapfile}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${mapfile})
endfunction()

# vrsq_add_export_test(target expected): a test that compares the defined
# dynamic symbols of a shared library with the list in the file `expected`
# (one name a line, as nm prints it: mangled names stay mangled).
#
# On Windows the DLL's PE export table is compared instead, with the list in
# `expected`.win32 when there is one.
function(vrsq_add_export_test target expected)
  if(WIN32)
    if(EXISTS ${expected}.win32)
      set(expected ${expected}.win32)
    endif()
    vrsq_add_pe_export_test(${target} ${expected})
    return()
  endif()
  add_test(NAME ${target}.exports
           COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:${target}>
                   -DEXPECTED=${expected} -DNM=${CMAKE_NM}
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_exports.cmake)
endfunction()

# vrsq_add_gtest(name sources... LIBS libs...): a GoogleTest program whose
# tests each run in a fresh process, in a working directory of their own
# under the build tree (the libraries write their log and trace files into
# the current directory).
#
# Each such program is also one of those `make test-whole` runs whole
# (vrsq_add_whole_run).
function(vrsq_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  vrsq_add_whole_run(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  set(workdir ${CMAKE_CURRENT_BINARY_DIR}/${name}.work)
  file(MAKE_DIRECTORY ${workdir})
  gtest_discover_tests(${name} WORKING_DIRECTORY ${workdir}
                       DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 60)
endfunction()

# vrsq_add_whole_run(target): names the GoogleTest program `target` among
# those that scripts/run-gtest-whole.sh (make test-whole) runs with all its
# tests in one process, in a shuffled order. The list is the build
# directory's gtest-programs.txt, written once every directory has named its
# programs: one line each, the emulator that runs it (none on the host), a
# tab, the program.
function(vrsq_add_whole_run target)
  set_property(GLOBAL APPEND PROPERTY VRSQ_WHOLE_RUN_PROGRAMS ${target})
endfunction()

function(vrsq_write_whole_run_list)
  get_property(targets GLOBAL PROPERTY VRSQ_WHOLE_RUN_PROGRAMS)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
  set(lines "")
  foreach(target IN LISTS targets)
    string(APPEND lines "${emulator}\t$<TARGET_FILE:${target}>\n")
  endforeach()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/gtest-programs.txt CONTENT "${lines}")
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL vrsq_write_whole_run_list)
