#include <iostream>

#include "cli/app.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  return korvex::cli::run(std::vector<std::string>(argv, argv + argc), std::cout, std::cerr);
}
