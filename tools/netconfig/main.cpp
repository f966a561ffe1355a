// netconfig: switches the network for a connection attempt (NetworkManager or the pppd files) and back again.
#include <string>
#include <vector>

#include "NetconfigTool.h"

int main(int argc, char** argv) {
  return zavro::netconfig::runNetconfig(std::vector<std::string>(argv + 1, argv + argc));
}
