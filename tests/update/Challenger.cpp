// A stand-in for the updater tool that only plays the challenger's side of the handshake: exit 0 when the
// program that started it answered correctly, 7 when not. Its arguments go to the file named by its first.
#include <cstdio>

#include "common/ZavroTaskAuthenticator.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    if (FILE* out = std::fopen(argv[1], "w")) {
      for (int i = 2; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
      std::fclose(out);
    }
  }
  zavro::ZavroTaskAuthenticator authenticator;
  bool answered = authenticator.setupIOFromTask() && authenticator.challengerDialog();
  return answered ? 0 : 7;
}
