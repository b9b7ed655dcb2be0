# The Windows build (MinGW-w64, cmake/toolchains/i686-w64-mingw32.cmake):
# DLLs named as their callers load them, linked -static so that they import
# only system DLLs, every program and DLL in one directory (Windows finds a
# program's DLLs beside it), and the test frameworks built for the target.

set(CMAKE_SHARED_LIBRARY_PREFIX "")
set(CMAKE_SHARED_MODULE_PREFIX "")
add_link_options(-static)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# Programs run under Wine with a prefix of this build directory. The prefix
# is created here once, so that the first programs run in parallel do not
# race to create it.
set(VRSQ_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
file(WRITE ${CMAKE_BINARY_DIR}/wine-run
     "#!/bin/sh\nexec '${PROJECT_SOURCE_DIR}/scripts/wine-run.sh' '${VRSQ_WINEPREFIX}' \"$@\"\n")
file(CHMOD ${CMAKE_BINARY_DIR}/wine-run PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
if(NOT EXISTS ${VRSQ_WINEPREFIX}/system.reg)
  message(STATUS "Creating the Wine prefix ${VRSQ_WINEPREFIX}")
  execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init
                  RESULT_VARIABLE wineboot_rc)
  if(NOT wineboot_rc EQUAL 0)
    message(FATAL_ERROR "wineboot failed (${wineboot_rc})")
  endif()
endif()

# GoogleTest from Debian's sources, built for the target.
set(VRSQ_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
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
