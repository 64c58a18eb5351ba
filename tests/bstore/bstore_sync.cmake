# bstore_sync_test records the store's writes, fsyncs, closes and renames (and
# fails one on request); see tests/support/syscall_recorder.h.
target_sources(bstore_sync_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/syscall_recorder.cpp)
target_link_libraries(bstore_sync_test PRIVATE ${CMAKE_DL_LIBS})
target_link_options(bstore_sync_test PRIVATE
  "LINKER:--wrap=write,--wrap=pwrite,--wrap=fsync,--wrap=close")
