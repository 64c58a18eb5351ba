# The binary tuple reader's fuzz target. Its corpus replay is a test in every
# build; the libFuzzer binary is built only with MORVEL_FUZZ on clang.
set(_tuple_fuzz_dir ${CMAKE_CURRENT_SOURCE_DIR}/corvane/tuple/fuzz)

add_executable(binary_tuple_fuzz_replay ${_tuple_fuzz_dir}/binary_tuple_fuzz.cpp ${_tuple_fuzz_dir}/replay_main.cpp)
target_link_libraries(binary_tuple_fuzz_replay PRIVATE morvel_types)
add_test(NAME binary_tuple_fuzz_replay COMMAND binary_tuple_fuzz_replay ${_tuple_fuzz_dir}/corpus)
set_tests_properties(binary_tuple_fuzz_replay PROPERTIES LABELS unit)

if(MORVEL_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # The reader is compiled into the target itself so that it is coverage-instrumented.
  add_executable(binary_tuple_fuzz ${_tuple_fuzz_dir}/binary_tuple_fuzz.cpp
                 ${PROJECT_SOURCE_DIR}/corvane/tuple/binary_tuple_parser.cpp)
  target_compile_options(binary_tuple_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_libraries(binary_tuple_fuzz PRIVATE morvel_types -fsanitize=fuzzer)
endif()
