cmake_minimum_required(VERSION 3.25)
# Checks the entries of a jar's manifest: cmake -DJAR=<jar> -DVERSION=<v>
# -DWORK=<scratch directory> -P check_manifest.cmake
file(REMOVE_RECURSE ${WORK})
file(ARCHIVE_EXTRACT INPUT ${JAR} DESTINATION ${WORK} PATTERNS META-INF/MANIFEST.MF)
file(STRINGS ${WORK}/META-INF/MANIFEST.MF lines)
list(TRANSFORM lines STRIP)
foreach(entry "Implementation-Title: quorbrid" "Implementation-Version: ${VERSION}"
              "Automatic-Module-Name: quorbrid")
  if(NOT entry IN_LIST lines)
    message(FATAL_ERROR "${JAR}: the manifest lacks \"${entry}\":\n${lines}")
  endif()
endforeach()
message(STATUS "${JAR}: ${lines}")
