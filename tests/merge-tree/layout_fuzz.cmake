# The layout file reader's fuzz target, built from the core library and the
# layout file's own source only: the layout dump program links just these.
morvel_fuzz_target(${CMAKE_CURRENT_LIST_DIR}/layout/fuzz/layout_file_fuzz.cpp morvel_core)
target_sources(layout_file_fuzz_replay PRIVATE ${PROJECT_SOURCE_DIR}/merge-tree/layout_file.cpp)
if(TARGET layout_file_fuzz)
  target_sources(layout_file_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/merge-tree/layout_file.cpp)
endif()
