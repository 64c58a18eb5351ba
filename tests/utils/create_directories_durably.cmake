# create_directories_durably_test records the directories made and synced (and
# fails a call on request); see tests/support/syscall_recorder.h.
target_sources(create_directories_durably_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/syscall_recorder.cpp)
target_link_libraries(create_directories_durably_test PRIVATE ${CMAKE_DL_LIBS})
target_link_options(create_directories_durably_test PRIVATE
  "LINKER:--wrap=write,--wrap=pwrite,--wrap=fsync,--wrap=close")
