# One static library per layer, each usable alone; libmorvel is the shared library over them.
# Sources are picked up by directory so that adding a file needs no edit here.

function(morvel_layer name)
  cmake_parse_arguments(L "" "" "GLOBS;EXCLUDE;DEPS" ${ARGN})
  set(_sources "")
  foreach(g IN LISTS L_GLOBS)
    file(GLOB _found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${g}")
    list(APPEND _sources ${_found})
  endforeach()
  foreach(e IN LISTS L_EXCLUDE)
    file(GLOB _excluded "${PROJECT_SOURCE_DIR}/${e}")
    if(_excluded)
      list(REMOVE_ITEM _sources ${_excluded})
    endif()
  endforeach()
  if(_sources)
    add_library(${name} STATIC ${_sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${L_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${L_DEPS})
  endif()
endfunction()

# Core utilities: errors, logging, configuration, files, hashing, bit set, queue and pool.
morvel_layer(morvel_core
  GLOBS utils/*.cpp assertions/*.cpp common/config.cpp
  DEPS fmt::fmt Threads::Threads morvel_jni_headers)

# Value types and tuples: type table, binary tuples, big numbers, schemas, the
# storage tuple encoding, material tuples and comparison.
morvel_layer(morvel_types
  GLOBS common/*.cpp corvane/*/*.cpp schema/*.cpp storage/tuple_*.cpp
  EXCLUDE common/config.cpp
  DEPS morvel_core mbedtls::mbedcrypto)

# The merge-tree engine with its column files and integer codecs.
morvel_layer(morvel_engine
  GLOBS merge-tree/*.cpp merge-tree/mem-table/*.cpp oroch/*.cpp
  DEPS morvel_types PkgConfig::LZ4)

# The query pipeline: aggregate functions and the aggregation and filter iterators.
morvel_layer(morvel_pipeline
  GLOBS pipeline/*.cpp
  DEPS morvel_types)

# The row generators and the tuple assembler the benchmark programs share. Built
# without floating-point contraction so that the rows are the same bytes whatever
# the compiler fuses; the one fused multiply-add they need is an explicit fma.
morvel_layer(morvel_bench
  GLOBS benchmark/generator/*.cpp
  DEPS morvel_types)
target_compile_options(morvel_bench PRIVATE -ffp-contract=off)

# The blob store: immutable blobs by id in a directory, with a checksummed manifest.
morvel_layer(haldor
  GLOBS bstore/*.cpp
  DEPS morvel_core)

# The storage layer: the storage object and its registry of table partitions.
morvel_layer(morvel_storage
  GLOBS storage/*.cpp
  EXCLUDE storage/tuple_*.cpp
  DEPS morvel_types morvel_engine morvel_pipeline)

# The native interface's helpers: error translation, handle tables, views of
# Java objects, result areas and batch framing.
morvel_layer(morvel_jni
  GLOBS java_interface/*.cpp
  EXCLUDE java_interface/java_interface.cpp
  DEPS morvel_storage morvel_engine morvel_pipeline)

# libmorvel, the library the Java server loads: every layer it reaches linked
# in, nothing exported but the native methods and JNI_OnUnload.
set(MORVEL_SHARED_LAYERS morvel_core morvel_types morvel_engine morvel_pipeline morvel_storage morvel_jni)
set_target_properties(${MORVEL_SHARED_LAYERS} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
add_library(morvel SHARED java_interface/java_interface.cpp)
target_link_libraries(morvel PRIVATE ${MORVEL_SHARED_LAYERS})
set_target_properties(morvel PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS ${PROJECT_SOURCE_DIR}/java_interface/exports.map)
target_link_options(morvel PRIVATE -Wl,--version-script=${PROJECT_SOURCE_DIR}/java_interface/exports.map)

# What both benchmark programs share over the engine: the directory a run may
# empty and measure, and how a measurement is printed.
morvel_layer(morvel_bench_common
  GLOBS benchmark/common/*.cpp
  DEPS morvel_engine morvel_bench)

# The table benchmark's runs and command line (the program is benchmark/programs.cmake's).
morvel_layer(morvel_kestwick
  GLOBS benchmark/kestwick/*.cpp
  EXCLUDE benchmark/kestwick/main.cpp
  DEPS morvel_bench_common)

# The taxi-rides benchmark routines; its driver program is benchmark/programs.cmake's.
morvel_layer(wrenfold
  GLOBS benchmark/wrenfold/*.cpp
  EXCLUDE benchmark/wrenfold/main.cpp benchmark/wrenfold/driver.cpp
  DEPS morvel_bench_common)
