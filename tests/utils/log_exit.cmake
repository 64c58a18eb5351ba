# log_test starts log_exit_child, which logs through the file sink and returns
# from main, and reads the file it leaves behind.
add_executable(log_exit_child ${CMAKE_CURRENT_SOURCE_DIR}/utils/log_exit_child.cpp)
target_link_libraries(log_exit_child PRIVATE morvel_core)
add_dependencies(log_test log_exit_child)
target_compile_definitions(log_test PRIVATE LOG_EXIT_CHILD="$<TARGET_FILE:log_exit_child>")
