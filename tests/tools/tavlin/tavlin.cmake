# tavlin_program_test runs the built program itself.
add_dependencies(tavlin_program_test tavlin)
target_compile_definitions(tavlin_program_test PRIVATE TAVLIN_PATH="$<TARGET_FILE:tavlin>")
