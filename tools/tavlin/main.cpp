#include <iostream>

#include "tools/tavlin/layout_dump.h"

int main(int argc, char** argv) { return velmora::tools::run_tavlin(argc, argv, std::cout, std::cerr); }
