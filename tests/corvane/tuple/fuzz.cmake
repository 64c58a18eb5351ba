morvel_fuzz_target(${CMAKE_CURRENT_LIST_DIR}/fuzz/binary_tuple_fuzz.cpp morvel_types)
