#include <iostream>

#include "benchmark/kestwick/command_line.h"

int main(int argc, char** argv) { return velmora::benchmark::run_kestwick(argc, argv, std::cout); }
