#include <iostream>

#include "frontend/interrupt.h"
#include "frontend/run.h"

int main(int argc, char** argv) {
  powell::reserveStandardStreams();
  return powell::runTool(argc, argv, std::cout, std::cerr);
}
