# wrenfold_program_test runs the built driver itself.
add_dependencies(wrenfold_program_test wrenfold_program)
target_compile_definitions(wrenfold_program_test PRIVATE WRENFOLD_PATH="$<TARGET_FILE:wrenfold_program>")
