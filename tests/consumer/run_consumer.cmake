# Builds and runs programs against an installed tree alone.
# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORKDIR=... -DGENERATOR=... -DCC=... -DCXX=...
#       -DFLAGS=... -DVERSION=... -DLIBDIR=... -DJAVA=ON|OFF -P run_consumer.cmake
#
# 1. cmake --install into WORKDIR/staging, then move it to WORKDIR/prefix:
#    whatever still finds its way has no path of the build tree in it.
# 2. The installed files: every RUNPATH is $ORIGIN-relative, no package file
#    or header names the build or source tree, no testing header or
#    test-only library is there; the programs' man pages and bash
#    completions come with the components of the programs.
# 3. The examples, copied out of the source tree, built with find_package(VRSQ)
#    and with pkg-config, and run with nothing but the prefix to go on; a
#    find_package asking for the next major version is refused; the client
#    component alone needs no stand-in's pkg-config module.
# 4. The installed vrsqcli runs its demo, and (with Java) the Java example
#    runs on the installed jar and JNI library.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
set(prefix ${WORKDIR}/prefix)
unset(ENV{LD_LIBRARY_PATH})
unset(ENV{CMAKE_PREFIX_PATH})
unset(ENV{PKG_CONFIG_PATH})
unset(ENV{VRSQCRYPT_KEY})

function(run)
  cmake_parse_arguments(ARG "" "DIR;OUTPUT" "COMMAND" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${WORKDIR})
  endif()
  execute_process(COMMAND ${ARG_COMMAND} WORKING_DIRECTORY ${ARG_DIR}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  if(NOT rc STREQUAL "0")
    string(REPLACE ";" " " shown "${ARG_COMMAND}")
    message(FATAL_ERROR "${shown}: ${rc}\n${out}${err}")
  endif()
  if(ARG_OUTPUT)
    set(${ARG_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

# 1. Install, then move.
run(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORKDIR}/staging)
file(RENAME ${WORKDIR}/staging ${prefix})
set(libdir ${prefix}/${LIBDIR})

# 2. What was installed.
file(GLOB_RECURSE installed LIST_DIRECTORIES false ${prefix}/*)
foreach(f IN LISTS installed)
  get_filename_component(name ${f} NAME)
  if(name MATCHES "_testing\\.h$|^libquorbrid_standin|_tests$|^libgtest")
    message(FATAL_ERROR "installed, but for tests only: ${f}")
  endif()
  if(IS_SYMLINK ${f})
    continue()
  endif()
  if(name MATCHES "\\.(h|pc|cmake)$")
    file(READ ${f} text)
    foreach(tree ${BUILD_DIR} ${SOURCE_DIR})
      string(FIND "${text}" "${tree}" at)
      if(NOT at EQUAL -1)
        message(FATAL_ERROR "${f} names ${tree}")
      endif()
    endforeach()
  elseif(name MATCHES "\\.so\\.|\\.so$" OR f MATCHES "/bin/")
    execute_process(COMMAND readelf -d ${f} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
    string(REGEX MATCHALL "\\((RUNPATH|RPATH)\\)[^\n]*" paths "${dynamic}")
    foreach(p IN LISTS paths)
      string(REGEX REPLACE ".*\\[(.*)\\].*" "\\1" value "${p}")
      string(REPLACE ":" ";" entries "${value}")
      foreach(e IN LISTS entries)
        if(NOT e MATCHES "^\\$ORIGIN")
          message(FATAL_ERROR "${f} has the run path ${value}")
        endif()
      endforeach()
    endforeach()
  endif()
endforeach()
foreach(expected
    include/vrsqlink.h include/vrsqlink_version.h include/ostrel.h include/melvarin.h
    include/vrsqsim.h include/dqmxapi.h bin/vrsqcli bin/vrsq-platform-sim bin/melvarin-tool
    share/man/man1/vrsqcli.1 share/man/man1/vrsq-platform-sim.1 share/man/man1/melvarin-tool.1
    share/bash-completion/completions/vrsqcli share/bash-completion/completions/vrsq-platform-sim
    share/bash-completion/completions/melvarin-tool)
  if(NOT EXISTS ${prefix}/${expected})
    message(FATAL_ERROR "not installed: ${expected}")
  endif()
endforeach()
foreach(lib VRSQLink Ostrel melvarin dqmxapi vrsqcrypt gvapi vrsqsim)
  foreach(name lib${lib}.so lib${lib}.so.${VERSION})
    if(NOT EXISTS ${libdir}/${name})
      message(FATAL_ERROR "not installed: ${libdir}/${name}")
    endif()
  endforeach()
endforeach()

# The programs' man pages and completions come with their components.
foreach(component tools simulator)
  run(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORKDIR}/${component}
              --component ${component})
endforeach()
foreach(pair tools:vrsqcli tools:melvarin-tool simulator:vrsq-platform-sim)
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 component)
  list(GET pair 1 program)
  foreach(f bin/${program} share/man/man1/${program}.1 share/bash-completion/completions/${program})
    if(NOT EXISTS ${WORKDIR}/${component}/${f})
      message(FATAL_ERROR "not installed with the ${component} component: ${f}")
    endif()
  endforeach()
endforeach()
if(EXISTS ${WORKDIR}/tools/share/man/man1/vrsq-platform-sim.1)
  message(FATAL_ERROR "the tools component holds the simulator's man page")
endif()

# 3a. The examples through find_package(VRSQ).
file(COPY ${SOURCE_DIR}/examples/ DESTINATION ${WORKDIR}/src)
set(compilers -G ${GENERATOR} -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX}
    "-DCMAKE_C_FLAGS=${FLAGS}" "-DCMAKE_CXX_FLAGS=${FLAGS}")
run(COMMAND ${CMAKE_COMMAND} -S ${WORKDIR}/src -B ${WORKDIR}/cmake-build
            -DCMAKE_PREFIX_PATH=${prefix} ${compilers})
run(COMMAND ${CMAKE_COMMAND} --build ${WORKDIR}/cmake-build)
file(MAKE_DIRECTORY ${WORKDIR}/run)
foreach(program vrsq-example-c vrsq-example-cpp)
  run(COMMAND ${WORKDIR}/cmake-build/${program} DIR ${WORKDIR}/run OUTPUT out)
  if(NOT out MATCHES "VRSQLink ${VERSION}.*the request's own")
    message(FATAL_ERROR "${program} through find_package:\n${out}")
  endif()
endforeach()

# 3b. The version check refuses another major version.
file(WRITE ${WORKDIR}/major/CMakeLists.txt
     "cmake_minimum_required(VERSION 3.25)\nproject(major NONE)\nfind_package(VRSQ 2.0 CONFIG REQUIRED)\n")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORKDIR}/major -B ${WORKDIR}/major/build
                        -DCMAKE_PREFIX_PATH=${prefix}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "version: ${VERSION}")
  message(FATAL_ERROR "find_package(VRSQ 2.0) was not refused: ${rc}\n${out}${err}")
endif()

# 3c. The same programs through pkg-config.
set(ENV{PKG_CONFIG_PATH} ${libdir}/pkgconfig)
run(COMMAND pkg-config --modversion vrsqlink OUTPUT modversion)
if(NOT modversion STREQUAL "${VERSION}\n")
  message(FATAL_ERROR "pkg-config --modversion vrsqlink: ${modversion}")
endif()
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
foreach(case "vrsq-example-c;${CC};session.c;vrsqlink" "vrsq-example-cpp;${CXX};session.cpp;ostrel")
  list(GET case 0 program)
  list(GET case 1 compiler)
  list(GET case 2 source)
  list(GET case 3 module)
  run(COMMAND pkg-config --cflags --libs ${module} vrsqsim OUTPUT pc)
  run(COMMAND pkg-config --variable=libdir ${module} OUTPUT pc_libdir)
  string(STRIP "${pc_libdir}" pc_libdir)
  separate_arguments(pc UNIX_COMMAND "${pc}")
  run(COMMAND ${compiler} ${flags} -o ${WORKDIR}/pc-${program} ${WORKDIR}/src/${source} ${pc}
              -Wl,-rpath,${pc_libdir})
  run(COMMAND ${WORKDIR}/pc-${program} DIR ${WORKDIR}/run OUTPUT out)
  if(NOT out MATCHES "the request's own")
    message(FATAL_ERROR "${program} through pkg-config:\n${out}")
  endif()
endforeach()

# 3d. The client component alone, as a site with the platform's own
#     middleware installs it: the pkg-config modules stand on their own, and
#     the CMake package says what it misses when that middleware is not there.
run(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORKDIR}/client --component client)
if(EXISTS ${WORKDIR}/client/${LIBDIR}/libdqmxapi.so OR EXISTS ${WORKDIR}/client/include/dqmxapi.h)
  message(FATAL_ERROR "the client component holds the stand-ins")
endif()
set(ENV{PKG_CONFIG_PATH} ${WORKDIR}/client/${LIBDIR}/pkgconfig)
run(COMMAND pkg-config --cflags --libs vrsqlink ostrel melvarin)
file(WRITE ${WORKDIR}/site/CMakeLists.txt
     "cmake_minimum_required(VERSION 3.25)\nproject(site NONE)\nfind_package(VRSQ 1.0 CONFIG REQUIRED)\n")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORKDIR}/site -B ${WORKDIR}/site/build
                        -DCMAKE_PREFIX_PATH=${WORKDIR}/client -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "platform's own dqmxapi")
  message(FATAL_ERROR "find_package(VRSQ) without any middleware: ${rc}\n${out}${err}")
endif()

# 4. The installed tools and the Java bridge.
run(COMMAND ${prefix}/bin/vrsqcli demo DIR ${WORKDIR}/run OUTPUT out)
if(NOT out MATCHES "demo complete")
  message(FATAL_ERROR "installed vrsqcli demo:\n${out}")
endif()
if(JAVA)
  set(jar ${prefix}/share/java/quorbrid.jar)
  file(COPY ${SOURCE_DIR}/quorbrid/java/example/quorbrid/example/EchoExample.java
       DESTINATION ${WORKDIR}/src-java)
  run(COMMAND javac -d ${WORKDIR}/java -cp ${jar} ${WORKDIR}/src-java/EchoExample.java)
  run(COMMAND java -Djava.library.path=${libdir}/jni -cp ${jar}:${WORKDIR}/java
              quorbrid.example.EchoExample hello
      DIR ${WORKDIR}/run OUTPUT out)
  if(NOT out MATCHES "answer: hello")
    message(FATAL_ERROR "the Java example on the installed jar:\n${out}")
  endif()
endif()
message(STATUS "the installed tree at ${prefix} builds and runs its consumers")
