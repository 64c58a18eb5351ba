#include <iostream>

#include "tools/sorrin/segment_dump.h"

int main(int argc, char** argv) { return velmora::tools::run_sorrin(argc, argv, std::cout, std::cerr); }
