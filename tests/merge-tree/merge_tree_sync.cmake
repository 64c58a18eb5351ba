# merge_tree_sync_test records the tree's directory operations, fsyncs and
# renames; see tests/support/syscall_recorder.h.
target_sources(merge_tree_sync_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/syscall_recorder.cpp)
target_link_libraries(merge_tree_sync_test PRIVATE ${CMAKE_DL_LIBS})
target_link_options(merge_tree_sync_test PRIVATE
  "LINKER:--wrap=write,--wrap=pwrite,--wrap=fsync,--wrap=close")
