morvel_fuzz_target(${CMAKE_CURRENT_LIST_DIR}/fuzz/manifest_fuzz.cpp haldor)
