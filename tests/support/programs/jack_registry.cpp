// Frees the places in JACK's server registry of this project's test servers
// whose process is gone (see support/jack_registry.h), for the JACK fixture's
// start step.
#include <iostream>

#include "jack_registry.h"

int main() {
  for (const auto& server : rvq::test::freeDeadJackServerPlaces())
    std::cout << "JACK registry: freed the place of the server " << server << ", whose process is gone\n";
  return 0;
}
