// zavroctl: global options, then one command from the command table.
#include <iostream>
#include <string>
#include <vector>

#include "ZavroctlTool.h"

int main(int argc, char** argv) {
  return zavro::ctl::runZavroctl(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
