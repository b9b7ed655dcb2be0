# quorbrid.dll on Windows. The native methods are __stdcall (JNICALL) and
# exported under their plain Java_quorbrid_... names (--kill-at), which a
# virtual machine looks up; gvapi is imported by ordinal alone (gvapi's import
# library, cmake/windows.cmake). No virtual machine is at hand: the tests check
# the export table against the Java classes' native methods (the headers
# javac generates from them), the import table, and call one native method
# through a hand-made JNI environment as a virtual machine would.
target_link_options(quorbrid PRIVATE -Wl,--kill-at)

add_test(NAME quorbrid.exports_java_natives
         COMMAND ${CMAKE_COMMAND} -DDLL=$<TARGET_FILE:quorbrid>
                 -DHEADERS=${CMAKE_CURRENT_BINARY_DIR}/native_headers
                 -DOBJDUMP=${CMAKE_OBJDUMP}
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/check_jni_exports.cmake)
vrsq_add_pe_import_test(quorbrid.imports_gvapi_by_ordinal quorbrid gvapi.dll ORDINALS_ONLY)

vrsq_add_gtest(quorbrid_jni_call_tests
    SOURCES tests/jni_call_test.cpp
    LIBS gvapi)
target_include_directories(quorbrid_jni_call_tests PRIVATE ${JNI_INCLUDE_DIRS})
add_dependencies(quorbrid_jni_call_tests quorbrid)
