#include <iostream>

#include "benchmark/wrenfold/driver.h"

int main(int argc, char** argv) { return velmora::benchmark::run_wrenfold(argc, argv, std::cout, std::cerr); }
