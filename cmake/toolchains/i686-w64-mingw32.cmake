# Cross-compiling for 32-bit Windows with MinGW-w64 (the posix thread model:
# its C++ runtime has std::mutex and std::thread). Programs built here run
# under Wine through the emulator below, with a Wine prefix inside the build
# directory so that nothing is written to the home directory.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VRSQ_MINGW i686-w64-mingw32)
set(CMAKE_C_COMPILER ${VRSQ_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VRSQ_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VRSQ_MINGW}-windres)
set(CMAKE_AR ${VRSQ_MINGW}-ar)
set(CMAKE_RANLIB ${VRSQ_MINGW}-ranlib)
set(CMAKE_NM ${VRSQ_MINGW}-nm)
set(CMAKE_OBJDUMP ${VRSQ_MINGW}-objdump)
set(VRSQ_DLLTOOL ${VRSQ_MINGW}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${VRSQ_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program runs under Wine through the build directory's wine-run
# (cmake/windows.cmake writes it): scripts/wine-run.sh with the Wine prefix
# build-dir/wineprefix and Wine's diagnostics off.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
