# The decoder fuzz entry point: replayed over the committed corpus on every build,
# and built as a libFuzzer target with clang when MORVEL_FUZZ is on.
set(_oroch_fuzz_dir ${CMAKE_CURRENT_LIST_DIR}/fuzz)

add_executable(codec_decode_corpus_test
  ${_oroch_fuzz_dir}/codec_decode_fuzz.cpp ${_oroch_fuzz_dir}/corpus_replay_main.cpp)
target_link_libraries(codec_decode_corpus_test PRIVATE morvel_engine)
add_test(NAME codec_decode_corpus_replay COMMAND codec_decode_corpus_test ${_oroch_fuzz_dir}/corpus)
set_tests_properties(codec_decode_corpus_replay PROPERTIES LABELS unit)

if(MORVEL_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(codec_decode_fuzz ${_oroch_fuzz_dir}/codec_decode_fuzz.cpp)
  target_link_libraries(codec_decode_fuzz PRIVATE morvel_engine)
  target_compile_options(codec_decode_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(codec_decode_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
endif()
