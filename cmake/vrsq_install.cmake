# Install rules, versions and the package files that let other projects use
# the libraries: find_package(VRSQ CONFIG) with VRSQ:: targets, and
# pkg-config modules.
#
# Install components:
#   client     VRSQLink, Ostrel, melvarin, their headers (vrsqlink_version.h
#              among them), the CMake package and the pkg-config files
#   standins   dqmxapi, vrsqcrypt, gvapi and their headers: a site that has
#              the platform's own libraries under those names leaves it out
#   java       quorbrid.jar (share/java) and libquorbrid.so (lib/jni)
#   simulator  the simulated platform: vrsqsim (library and header) and
#              vrsq-platform-sim
#   tools      vrsqcli and melvarin-tool
# Testing headers and test-only libraries are never installed.
#
# Installed files find each other through $ORIGIN-relative RUNPATHs, and the
# package files locate the prefix from where they lie, so an installed tree
# may be moved as a whole. The build tree keeps its own RPATHs for the tests.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VRSQ_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VRSQ)
set(VRSQ_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(VRSQ_JNI_DIR ${CMAKE_INSTALL_LIBDIR}/jni)
set(VRSQ_JAR_DIR ${CMAKE_INSTALL_DATADIR}/java)

# An install of one component (cmake --install --component, make install
# COMPONENT=...) that names none of this build's components is refused
# before anything is installed, naming the ones there are; CMake itself would
# install nothing and report success. This rule comes first and runs for
# every component; the list it reads is written once every directory has
# declared its rules (vrsq_write_install_components, deferred to the end).
set(VRSQ_INSTALL_COMPONENTS_FILE ${PROJECT_BINARY_DIR}/install-components.txt)
install(CODE "
  if(CMAKE_INSTALL_COMPONENT)
    file(STRINGS \"${VRSQ_INSTALL_COMPONENTS_FILE}\" vrsq_known)
    list(FIND vrsq_known \"\${CMAKE_INSTALL_COMPONENT}\" vrsq_at)
    if(vrsq_at EQUAL -1)
      list(JOIN vrsq_known \", \" vrsq_known_text)
      message(FATAL_ERROR \"unknown install component '\${CMAKE_INSTALL_COMPONENT}' \"
                          \"(this build has: \${vrsq_known_text}); nothing installed\")
    endif()
  endif()" ALL_COMPONENTS)

function(vrsq_write_install_components)
  # (CMake lists "Unspecified" as well, though no rule of ours is in it.)
  get_cmake_property(components COMPONENTS)
  list(REMOVE_ITEM components Unspecified)
  list(SORT components)
  list(JOIN components "\n" text)
  file(CONFIGURE OUTPUT ${VRSQ_INSTALL_COMPONENTS_FILE} CONTENT "${text}\n" @ONLY)
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL vrsq_write_install_components)

# The version header, generated into the build tree and installed with the
# public headers.
set(VRSQ_GENERATED_INCLUDE ${PROJECT_BINARY_DIR}/include)
configure_file(${PROJECT_SOURCE_DIR}/cmake/vrsqlink_version.h.in
               ${VRSQ_GENERATED_INCLUDE}/vrsqlink_version.h @ONLY)
install(FILES ${VRSQ_GENERATED_INCLUDE}/vrsqlink_version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT client)

# "$ORIGIN" followed by the way from directory `from` to the library
# directory, both relative to the prefix.
function(vrsq_origin_rpath out from)
  file(RELATIVE_PATH rel /prefix/${from} /prefix/${CMAKE_INSTALL_LIBDIR})
  string(REGEX REPLACE "/$" "" rel "${rel}")
  if(rel STREQUAL "")
    set(${out} "$ORIGIN" PARENT_SCOPE)
  else()
    set(${out} "$ORIGIN/${rel}" PARENT_SCOPE)
  endif()
endfunction()

# Include directories given as source paths become build-tree-only ones, and
# the installed tree gets the prefix's include directory instead.
function(vrsq_relocate_includes target)
  get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
  if(NOT dirs)
    set(dirs "")
  endif()
  set(wrapped "")
  foreach(d IN LISTS dirs)
    if(d MATCHES "^\\$<")
      list(APPEND wrapped "${d}")
    else()
      list(APPEND wrapped "$<BUILD_INTERFACE:${d}>")
    endif()
  endforeach()
  list(APPEND wrapped "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
  set_property(TARGET ${target} PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${wrapped}")
endfunction()

# vrsq_install_library(target COMPONENT c [HEADERS files...]
#                      [PKGCONFIG module DESCRIPTION text [REQUIRES modules...]]
#                      [JNI])
# Gives a shared library its version and SONAME (lib<target>.so.<major>,
# with the unversioned link beside it), installs it with its public headers
# in component `c`, exports it as VRSQ::<target> and writes its pkg-config
# module, which requires the modules whose headers its own header's callers
# use as well (the libraries it links privately need no mention: nothing is
# installed to link statically, and a site's own stand-in libraries come
# without modules). A JNI library goes to lib/jni and is not exported: Java loads it
# by name.
function(vrsq_install_library target)
  cmake_parse_arguments(ARG "JNI" "COMPONENT;PKGCONFIG;DESCRIPTION" "HEADERS;REQUIRES" ${ARGN})
  set_target_properties(${target} PROPERTIES
      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  add_library(VRSQ::${target} ALIAS ${target})
  if(ARG_JNI)
    vrsq_origin_rpath(rpath ${VRSQ_JNI_DIR})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "${rpath}")
    # On Windows the DLL goes into bin/, where the DLLs it loads lie (a
    # virtual machine there finds it through java.library.path or PATH).
    install(TARGETS ${target}
            LIBRARY DESTINATION ${VRSQ_JNI_DIR} COMPONENT ${ARG_COMPONENT}
                    NAMELINK_COMPONENT ${ARG_COMPONENT}
            RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${ARG_COMPONENT})
    return()
  endif()
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  vrsq_relocate_includes(${target})
  install(TARGETS ${target} EXPORT VRSQ_${ARG_COMPONENT}
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${ARG_COMPONENT}
                  NAMELINK_COMPONENT ${ARG_COMPONENT}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${ARG_COMPONENT}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${ARG_COMPONENT})
  install(FILES ${ARG_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
          COMPONENT ${ARG_COMPONENT})
  set_property(GLOBAL APPEND PROPERTY VRSQ_EXPORT_COMPONENTS ${ARG_COMPONENT})
  if(ARG_PKGCONFIG)
    vrsq_write_pkgconfig(${target} ${ARG_PKGCONFIG} "${ARG_DESCRIPTION}" "${ARG_REQUIRES}"
                         ${ARG_COMPONENT})
  endif()
endfunction()

# vrsq_install_program(target COMPONENT c): an executable into bin/, finding
# the libraries beside it through $ORIGIN/../lib.
function(vrsq_install_program target)
  cmake_parse_arguments(ARG "" "COMPONENT" "" ${ARGN})
  vrsq_origin_rpath(rpath ${CMAKE_INSTALL_BINDIR})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${rpath}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT ${ARG_COMPONENT})
endfunction()

# vrsq_install_jar(target COMPONENT c): a jar built with add_jar into
# share/java.
function(vrsq_install_jar target)
  cmake_parse_arguments(ARG "" "COMPONENT" "" ${ARGN})
  install_jar(${target} DESTINATION ${VRSQ_JAR_DIR} COMPONENT ${ARG_COMPONENT})
endfunction()

# The pkg-config module of one library. Its prefix is found from the .pc
# file's own directory, so the installed tree stays relocatable.
function(vrsq_write_pkgconfig target module description requires component)
  file(RELATIVE_PATH to_prefix /prefix/${VRSQ_PKGCONFIG_DIR} /prefix)
  string(REGEX REPLACE "/$" "" to_prefix "${to_prefix}")
  string(REPLACE ";" " " requires "${requires}")
  set(pc "${PROJECT_BINARY_DIR}/pkgconfig/${module}.pc")
  file(WRITE ${pc}
"prefix=\${pcfiledir}/${to_prefix}
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}

Name: ${module}
Description: ${description}
Version: ${PROJECT_VERSION}
Requires: ${requires}
Libs: -L\${libdir} -l${target}
Cflags: -I\${includedir}
")
  install(FILES ${pc} DESTINATION ${VRSQ_PKGCONFIG_DIR} COMPONENT ${component})
endfunction()

# The CMake package: one targets file per installed component, and a
# configuration file that loads those present. Without the stand-ins'
# targets file it finds the platform's own dqmxapi, vrsqcrypt and gvapi in
# the usual places and names them VRSQ::dqmxapi and so on. Called once, at
# the end of the top-level CMakeLists.
function(vrsq_install_package)
  get_property(components GLOBAL PROPERTY VRSQ_EXPORT_COMPONENTS)
  list(REMOVE_DUPLICATES components)
  foreach(c IN LISTS components)
    install(EXPORT VRSQ_${c} FILE VRSQ-${c}-targets.cmake NAMESPACE VRSQ::
            DESTINATION ${VRSQ_CMAKE_DIR} COMPONENT ${c})
  endforeach()
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VRSQConfig.cmake.in
      ${PROJECT_BINARY_DIR}/VRSQConfig.cmake INSTALL_DESTINATION ${VRSQ_CMAKE_DIR}
      PATH_VARS CMAKE_INSTALL_INCLUDEDIR VRSQ_JAR_DIR)
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/VRSQConfigVersion.cmake
      VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/VRSQConfig.cmake ${PROJECT_BINARY_DIR}/VRSQConfigVersion.cmake
          DESTINATION ${VRSQ_CMAKE_DIR} COMPONENT client)
endfunction()
