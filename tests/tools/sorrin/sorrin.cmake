# sorrin_program_test runs the built program itself.
add_dependencies(sorrin_program_test sorrin)
target_compile_definitions(sorrin_program_test PRIVATE SORRIN_PATH="$<TARGET_FILE:sorrin>")
