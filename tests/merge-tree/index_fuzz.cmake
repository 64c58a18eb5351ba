# The key index reader's fuzz target, with its own corpus.
morvel_fuzz_target(${CMAKE_CURRENT_LIST_DIR}/index/fuzz/primary_index_fuzz.cpp morvel_engine)
