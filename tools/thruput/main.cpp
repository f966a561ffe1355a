// thruput: adds events and values to the current SQM record from outside the application, then uploads.
#include <string>
#include <vector>

#include "ThruputTool.h"

int main(int argc, char** argv) {
  return zavro::thruput::runThruput(std::vector<std::string>(argv + 1, argv + argc));
}
