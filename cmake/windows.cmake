# The Windows build (MinGW-w64, cmake/toolchains/i686-w64-mingw32.cmake):
# DLLs named as their callers load them, linked -static so that they import
# only system DLLs, every program and DLL in one directory (Windows finds a
# program's DLLs beside it), and the test frameworks built for the target.

set(CMAKE_SHARED_LIBRARY_PREFIX "")
set(CMAKE_SHARED_MODULE_PREFIX "")
add_link_options(-static)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# Cross-compiled programs run under Wine (the toolchain file names the
# emulator): with a prefix of this build directory, created here once so that
# the first programs run in parallel do not race to create it.
if(CMAKE_CROSSCOMPILING)
  set(VRSQ_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  file(WRITE ${CMAKE_BINARY_DIR}/wine-run
       "#!/bin/sh\nexec '${PROJECT_SOURCE_DIR}/scripts/wine-run.sh' '${VRSQ_WINEPREFIX}' \"$@\"\n")
  file(CHMOD ${CMAKE_BINARY_DIR}/wine-run PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  if(NOT EXISTS ${VRSQ_WINEPREFIX}/system.reg)
    message(STATUS "Creating the Wine prefix ${VRSQ_WINEPREFIX}")
    execute_process(COMMAND ${CMAKE_BINARY_DIR}/wine-run wineboot --init
                    RESULT_VARIABLE wineboot_rc)
    if(NOT wineboot_rc EQUAL 0)
      message(FATAL_ERROR "wineboot failed (${wineboot_rc})")
    endif()
  endif()
endif()

# GoogleTest from Debian's sources, built for the target.
set(VRSQ_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${VRSQ_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# CLI11 is header-only: its header directory alone (not the rest of the
# host's /usr/include) goes on the include path.
find_path(VRSQ_CLI11_HEADER CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(VRSQ_CLI11_INCLUDE ${CMAKE_BINARY_DIR}/cli11-include)
file(MAKE_DIRECTORY ${VRSQ_CLI11_INCLUDE})
file(CREATE_LINK ${VRSQ_CLI11_HEADER}/CLI ${VRSQ_CLI11_INCLUDE}/CLI SYMBOLIC)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${VRSQ_CLI11_INCLUDE})
set(CLI11_FOUND TRUE)
# find_package(CLI11) in a component finds this target.
file(WRITE ${CMAKE_BINARY_DIR}/cli11-config/CLI11Config.cmake
     "# CLI11::CLI11 is made by cmake/windows.cmake\n")
set(CLI11_DIR ${CMAKE_BINARY_DIR}/cli11-config CACHE PATH "" FORCE)

# vrsq_windows_exports(target def): the DLL's exports are those of the module
# definition file `def`, and its import library is made from the same file by
# dlltool (which GCC's own import library cannot replace, see below):
# - an entry "exported = internal" exports `internal` under the name
#   `exported`; the import library holds only the exported names;
# - names with a "@N" suffix are __stdcall functions: the DLL exports them
#   without it (--kill-at), the import library keeps the _Name@N symbols
#   that callers' compilers emit and imports the plain name (dlltool -k);
#   GCC's own import library for a --kill-at DLL drops the @N and so fails
#   those callers;
# - an entry with an ordinal ("name @7") is imported by the ordinal alone.
# A DLL without such a file exports what its headers mark dllexport.
function(vrsq_windows_exports target def)
  if(NOT EXISTS ${def})
    return()
  endif()
  target_sources(${target} PRIVATE ${def})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${def})
  file(STRINGS ${def} lines)
  set(import_lines "")
  set(stdcall FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*;" OR line STREQUAL "")
      continue()
    endif()
    string(REGEX REPLACE " = [^ ]+" "" line "${line}")
    if(line MATCHES "^[ \t]+[A-Za-z_][A-Za-z0-9_]*@[0-9]+([ \t]|$)")
      set(stdcall TRUE)
    endif()
    string(REGEX REPLACE "( @[0-9]+)" "\\1 NONAME" line "${line}")
    string(APPEND import_lines "${line}\n")
  endforeach()
  get_filename_component(name ${def} NAME_WE)
  set(import_def ${CMAKE_CURRENT_BINARY_DIR}/${name}.import.def)
  set(old_lines "")
  if(EXISTS ${import_def})
    file(READ ${import_def} old_lines)
  endif()
  if(NOT old_lines STREQUAL import_lines)
    file(WRITE ${import_def} "${import_lines}")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${import_def})
  set(kill_at "")
  if(stdcall)
    target_link_options(${target} PRIVATE -Wl,--kill-at)
    set(kill_at -k)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${VRSQ_DLLTOOL} ${kill_at} -d ${import_def} -D $<TARGET_FILE_NAME:${target}>
            -l $<TARGET_LINKER_FILE:${target}>
    COMMENT "Import library of ${target} from ${name}.def"
    VERBATIM)
endfunction()

# vrsq_add_pe_export_test(target expected): a test that compares the names
# in the DLL's export table with the list in `expected` (one name a line; a
# line "name @N" also wants the ordinal N).
#
# With it goes a test that the DLL imports from the system's DLLs and this
# project's alone (linked -static: no MinGW runtime DLL to ship).
set(VRSQ_SYSTEM_DLLS kernel32.dll msvcrt.dll netapi32.dll user32.dll bcrypt.dll)
set(VRSQ_OWN_DLLS VRSQLink.dll Ostrel.dll dqmxapi.dll vrsqcrypt.dll gvapi.dll melvarin.dll)
function(vrsq_add_pe_export_test target expected)
  add_test(NAME ${target}.exports
           COMMAND ${CMAKE_COMMAND} -DDLL=$<TARGET_FILE:${target}> -DEXPECTED=${expected}
                   -DOBJDUMP=${CMAKE_OBJDUMP}
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_pe_exports.cmake)
  string(REPLACE ";" "," allowed "${VRSQ_SYSTEM_DLLS};${VRSQ_OWN_DLLS}")
  add_test(NAME ${target}.imports_system_dlls_only
           COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:${target}> -DALLOWED=${allowed}
                   -DOBJDUMP=${CMAKE_OBJDUMP}
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_pe_imports.cmake)
endfunction()

# vrsq_add_pe_import_test(name target dll [NAMES names...] [ORDINALS_ONLY]):
# a test that the import table of `target` imports from `dll` each of
# `names`, or (ORDINALS_ONLY) imports from it by ordinal alone, no name.
function(vrsq_add_pe_import_test name target dll)
  cmake_parse_arguments(ARG "ORDINALS_ONLY" "" "NAMES" ${ARGN})
  string(REPLACE ";" "," names "${ARG_NAMES}")
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:${target}> -DIMPORT_DLL=${dll}
                   -DNAMES=${names} -DORDINALS_ONLY=${ARG_ORDINALS_ONLY}
                   -DOBJDUMP=${CMAKE_OBJDUMP}
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_pe_imports.cmake)
endfunction()
