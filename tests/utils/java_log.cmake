# The logger's Java sink driven from a real JVM: a test JNI library, small Java
# classes compiled with javac, and java -Xcheck:jni runs whose output must hold
# no check:jni complaint.
set(_log_java_src ${CMAKE_CURRENT_SOURCE_DIR}/utils/java)
set(_log_java_out ${CMAKE_CURRENT_BINARY_DIR}/log_java_classes)
file(GLOB _log_java_sources CONFIGURE_DEPENDS ${_log_java_src}/*.java)
add_custom_command(
  OUTPUT ${_log_java_out}/.stamp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_log_java_out}
  COMMAND ${Java_JAVAC_EXECUTABLE} -Xlint:all -Werror -d ${_log_java_out} ${_log_java_sources}
  COMMAND ${CMAKE_COMMAND} -E touch ${_log_java_out}/.stamp
  DEPENDS ${_log_java_sources}
  VERBATIM)
add_custom_target(log_java_classes ALL DEPENDS ${_log_java_out}/.stamp)

add_library(morvel_log_natives SHARED ${_log_java_src}/log_natives.cpp)
target_link_libraries(morvel_log_natives PRIVATE morvel_core)
add_dependencies(morvel_log_natives log_java_classes)

include(${CMAKE_CURRENT_SOURCE_DIR}/support/java_preload.cmake)
if(SANITIZE MATCHES "thread")
  add_dependencies(concurrency_tests morvel_log_natives)
endif()

function(morvel_log_java_test name)
  add_test(NAME ${name}
           COMMAND ${Java_JAVA_EXECUTABLE} -Xcheck:jni -Djava.library.path=$<TARGET_FILE_DIR:morvel_log_natives>
                   -cp ${_log_java_out} ${ARGN})
  set_tests_properties(${name} PROPERTIES
    LABELS "${MORVEL_JAVA_LABELS}"
    TIMEOUT 20
    FAIL_REGULAR_EXPRESSION "WARNING;FATAL"
    ENVIRONMENT "${MORVEL_JAVA_ENV}")
endfunction()

morvel_log_java_test(log_java_sink LogTestMain)
foreach(_end exit return)
  foreach(_sink busy idle)
    morvel_log_java_test(log_java_exit_by_${_end}_while_${_sink} LogExitMain ${_end} ${_sink})
  endforeach()
endforeach()
