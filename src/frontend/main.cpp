#include <iostream>

#include "frontend/run.h"

int main(int argc, char** argv) { return powell::runTool(argc, argv, std::cout, std::cerr); }
