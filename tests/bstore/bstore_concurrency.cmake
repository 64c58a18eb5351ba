# bstore_concurrency_test holds back and counts the store's opens of blob
# files; see tests/bstore/open_gate.h.
target_sources(bstore_concurrency_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/bstore/open_gate.cpp)
target_link_options(bstore_concurrency_test PRIVATE "LINKER:--wrap=open")
