# libmorvel driven from a real JVM: Java classes of our own standing in for the
# server's (compiled with javac), a small test JNI library for buffer
# addresses, and java -Xcheck:jni runs whose output must hold no check:jni
# complaint.
set(_jni_java_src ${CMAKE_CURRENT_SOURCE_DIR}/java_interface/java)
set(_jni_java_out ${CMAKE_CURRENT_BINARY_DIR}/jni_java_classes)
set(_jni_java_nocls ${CMAKE_CURRENT_BINARY_DIR}/jni_java_classes_without_exception)
file(GLOB_RECURSE _jni_java_sources CONFIGURE_DEPENDS ${_jni_java_src}/*.java)
# The run without the exception class: everything but that class.
set(_jni_java_nocls_sources ${_jni_java_sources})
list(FILTER _jni_java_nocls_sources EXCLUDE REGEX "(ColumnarStorageException|JniTestMain|Cases)\\.java$")
add_custom_command(
  OUTPUT ${_jni_java_out}/.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${_jni_java_out} ${_jni_java_nocls}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_jni_java_out} ${_jni_java_nocls}
  COMMAND ${Java_JAVAC_EXECUTABLE} -Xlint:all -Werror -d ${_jni_java_out} ${_jni_java_sources}
  COMMAND ${Java_JAVAC_EXECUTABLE} -Xlint:all -Werror -d ${_jni_java_nocls} ${_jni_java_nocls_sources}
  COMMAND ${CMAKE_COMMAND} -E touch ${_jni_java_out}/.stamp
  DEPENDS ${_jni_java_sources}
  VERBATIM)
add_custom_target(jni_java_classes ALL DEPENDS ${_jni_java_out}/.stamp)

add_library(morvel_jni_test SHARED ${CMAKE_CURRENT_SOURCE_DIR}/java_interface/jni_test_natives.cpp)
target_link_libraries(morvel_jni_test PRIVATE morvel_jni_headers)
add_dependencies(morvel_jni_test jni_java_classes morvel)

include(${CMAKE_CURRENT_SOURCE_DIR}/support/java_preload.cmake)
if(SANITIZE MATCHES "thread")
  add_dependencies(concurrency_tests morvel_jni_test)
endif()

function(morvel_jni_java_test name classes)
  add_test(NAME ${name}
           COMMAND ${Java_JAVA_EXECUTABLE} -Xcheck:jni
                   -Djava.library.path=$<TARGET_FILE_DIR:morvel>:$<TARGET_FILE_DIR:morvel_jni_test>
                   -cp ${classes} ${ARGN})
  set_tests_properties(${name} PROPERTIES
    LABELS "${MORVEL_JAVA_LABELS}"
    TIMEOUT 120
    FAIL_REGULAR_EXPRESSION "WARNING;FATAL;FAIL "
    ENVIRONMENT "${MORVEL_JAVA_ENV}")
endfunction()

morvel_jni_java_test(jni_java_interface ${_jni_java_out} JniTestMain ${CMAKE_CURRENT_BINARY_DIR}/jni_java_work)
morvel_jni_java_test(jni_java_missing_exception_class ${_jni_java_nocls} MissingClassMain
                     ${CMAKE_CURRENT_BINARY_DIR}/jni_java_work)

# libmorvel exports exactly the native methods and JNI_OnUnload.
add_test(NAME libmorvel_exports
         COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:morvel>
                 -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/java_interface/exported_symbols.txt
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/java_interface/scripts/check_exports.cmake)
set_tests_properties(libmorvel_exports PROPERTIES LABELS unit)
