# The column reader's fuzz target. Its corpus replay is a test in every build;
# the libFuzzer binary is built only with MORVEL_FUZZ on clang.
set(_column_fuzz_dir ${CMAKE_CURRENT_SOURCE_DIR}/merge-tree/fuzz)

add_executable(column_reader_fuzz_replay ${_column_fuzz_dir}/column_reader_fuzz.cpp ${_column_fuzz_dir}/replay_main.cpp)
target_link_libraries(column_reader_fuzz_replay PRIVATE morvel_engine)
add_test(NAME column_reader_fuzz_replay COMMAND column_reader_fuzz_replay ${_column_fuzz_dir}/corpus)
set_tests_properties(column_reader_fuzz_replay PROPERTIES LABELS unit)

if(MORVEL_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # The reader and the block decoders are compiled into the target itself so
  # that they are coverage-instrumented.
  add_executable(column_reader_fuzz ${_column_fuzz_dir}/column_reader_fuzz.cpp
                 ${PROJECT_SOURCE_DIR}/merge-tree/column_file.cpp
                 ${PROJECT_SOURCE_DIR}/merge-tree/column_file_reader.cpp
                 ${PROJECT_SOURCE_DIR}/merge-tree/block_compression.cpp)
  target_compile_options(column_reader_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_libraries(column_reader_fuzz PRIVATE morvel_engine -fsanitize=fuzzer)
endif()
