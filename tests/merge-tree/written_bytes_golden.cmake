# written_bytes_golden_test compares against its committed fixture.
target_compile_definitions(written_bytes_golden_test
  PRIVATE GOLDEN_FILE="${CMAKE_CURRENT_SOURCE_DIR}/merge-tree/golden/written_files.txt")
