# column_file_sync_test records the column writer's writes, fsyncs and closes
# (and fails one on request): the writer's calls come from the static file
# code, so the linker sends them through the recorder's wrappers.
target_sources(column_file_sync_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/syscall_recorder.cpp)
target_link_libraries(column_file_sync_test PRIVATE ${CMAKE_DL_LIBS})
target_link_options(column_file_sync_test PRIVATE
  "LINKER:--wrap=write,--wrap=pwrite,--wrap=fsync,--wrap=close")
