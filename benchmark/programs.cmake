# The benchmark programs, built in every configuration (unlike the
# micro-benchmarks) so that CTest runs them: kestwick, the table benchmark,
# and wrenfold, the driver of the taxi-rides routines.
add_executable(kestwick ${PROJECT_SOURCE_DIR}/benchmark/kestwick/main.cpp)
target_link_libraries(kestwick PRIVATE morvel_kestwick)

add_executable(wrenfold_program ${PROJECT_SOURCE_DIR}/benchmark/wrenfold/main.cpp
                                ${PROJECT_SOURCE_DIR}/benchmark/wrenfold/driver.cpp)
target_link_libraries(wrenfold_program PRIVATE wrenfold)
set_target_properties(kestwick wrenfold_program PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/benchmark)
set_target_properties(wrenfold_program PROPERTIES OUTPUT_NAME wrenfold)
