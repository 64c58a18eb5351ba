morvel_fuzz_target(${CMAKE_CURRENT_LIST_DIR}/fuzz/codec_decode_fuzz.cpp morvel_engine)
