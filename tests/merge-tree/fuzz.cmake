morvel_fuzz_target(${CMAKE_CURRENT_LIST_DIR}/fuzz/column_reader_fuzz.cpp morvel_engine)
