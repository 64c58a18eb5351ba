# kestwick_program_test runs the built program itself.
add_dependencies(kestwick_program_test kestwick)
target_compile_definitions(kestwick_program_test PRIVATE KESTWICK_PATH="$<TARGET_FILE:kestwick>")
