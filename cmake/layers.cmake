# One static library per layer, each usable alone; libmorvel is the shared library over them.
# Sources are picked up by directory so that adding a file needs no edit here.

function(morvel_layer name)
  cmake_parse_arguments(L "" "" "GLOBS;EXCLUDE;FILES;DEPS" ${ARGN})
  set(_sources ${L_FILES})
  foreach(g IN LISTS L_GLOBS)
    file(GLOB _found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${g}")
    list(APPEND _sources ${_found})
  endforeach()
  foreach(e IN LISTS L_EXCLUDE)
    list(REMOVE_ITEM _sources "${PROJECT_SOURCE_DIR}/${e}")
  endforeach()
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_DEPS})
endfunction()

# Core utilities: errors, logging, configuration, files, hashing, bit set, queue and pool.
morvel_layer(morvel_core
  GLOBS utils/*.cpp assertions/*.cpp
  FILES ${PROJECT_SOURCE_DIR}/common/config.cpp
  DEPS fmt::fmt Threads::Threads morvel_jni_headers)
