# tree_directory_sync_test records the directories made and synced; see
# tests/support/syscall_recorder.h.
target_sources(tree_directory_sync_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/syscall_recorder.cpp)
target_link_libraries(tree_directory_sync_test PRIVATE ${CMAKE_DL_LIBS})
target_link_options(tree_directory_sync_test PRIVATE
  "LINKER:--wrap=write,--wrap=pwrite,--wrap=fsync,--wrap=close")
