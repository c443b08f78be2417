// The unit-ring emulator as a program of its own on JACK MIDI, so tests can
// talk to it through a real MIDI bus.
//
//   rvq_jack_unit_ring --name NAME [--units N] [--guard1 HEX] [--lifetime SECONDS]
//
// Makes the JACK MIDI ports NAME:in (the ring's input, where the tool's output
// goes) and NAME-tx:out (the ring's output, towards the tool's input), prints
// "READY" and runs until its standard input closes, SIGTERM or the lifetime
// ends. The ring's clock moves one tick per 100 ms. The line "REPORT" on its
// standard input, and the end of the run, print the report:
//   "FED n MALFORMED m SENT k" (messages in, broken messages in, replies out),
//   one line per unit "UNIT d reboots=.. updates=.. refused=.. block=<hex>",
//   then "END".
#include <rtmidi/RtMidi.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "emulator/unit_ring.h"

namespace {

std::atomic<bool> stopRequested{false};

void onSignal(int) { stopRequested = true; }

void quietErrors(RtMidiError::Type, const std::string& text, void*) { std::cerr << "rtmidi: " << text << "\n"; }

// Reads what standard input holds; true once it has closed. Sets `report`
// for every "REPORT" line.
bool readCommands(std::string& pending, bool& report) {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  char buffer[256];
  const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
  if (n <= 0) return true;
  pending.append(buffer, static_cast<std::size_t>(n));
  std::size_t end;
  while ((end = pending.find('\n')) != std::string::npos) {
    if (pending.substr(0, end) == "REPORT") report = true;
    pending.erase(0, end + 1);
  }
  return false;
}

void printReport(const rvq::emu::UnitRing& ring) {
  std::printf("FED %zu MALFORMED %d SENT %zu\n", ring.fed().size(), ring.malformedFed(), ring.delivered().size());
  for (int d = 1; d <= ring.size(); ++d) {
    const auto& u = ring.unit(d);
    std::printf("UNIT %d reboots=%d updates=%d refused=%d block=%s\n", d, u.reboots, u.updatesStored,
                u.updatesRefused, rvq::emu::toHex(ring.block(d)).c_str());
  }
  std::printf("END\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::string name;
  int units = 3;
  int guard1 = -1;
  int lifetime = 300;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--name") name = argv[i + 1];
    else if (option == "--units") units = std::atoi(argv[i + 1]);
    else if (option == "--guard1") guard1 = static_cast<int>(std::strtol(argv[i + 1], nullptr, 16));
    else if (option == "--lifetime") lifetime = std::atoi(argv[i + 1]);
  }
  if (name.empty() || units < 1 || units > 5) {
    std::cerr << "usage: rvq_jack_unit_ring --name NAME [--units 1..5] [--guard1 HEX] [--lifetime S]\n";
    return 2;
  }
  std::signal(SIGTERM, onSignal);
  std::signal(SIGINT, onSignal);

  rvq::emu::UnitRing ring(units);
  if (guard1 >= 0) ring.unit(1).guardWord = static_cast<std::uint8_t>(guard1);

  try {
    RtMidiIn in(RtMidi::UNIX_JACK, name, 1000);
    in.setErrorCallback(&quietErrors, nullptr);
    in.ignoreTypes(false, false, false);
    in.openVirtualPort("in");
    auto out = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, name + "-tx");
    out->setErrorCallback(&quietErrors, nullptr);
    out->openVirtualPort("out");
    std::cout << "READY" << std::endl;

    const auto start = std::chrono::steady_clock::now();
    auto nextTick = start + std::chrono::milliseconds(100);
    std::vector<unsigned char> message;
    std::string pending;
    bool report = false;
    while (!stopRequested && !readCommands(pending, report) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(lifetime)) {
      if (report) {
        printReport(ring);
        report = false;
      }
      for (;;) {
        message.clear();
        in.getMessage(&message);
        if (message.empty()) break;
        ring.feed(rvq::emu::Bytes(message.begin(), message.end()));
      }
      const auto now = std::chrono::steady_clock::now();
      while (now >= nextTick) {
        ring.advance(1);
        nextTick += std::chrono::milliseconds(100);
      }
      while (auto reply = ring.takeReply()) out->sendMessage(reply->data(), reply->size());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    in.closePort();
    out->closePort();
    // JACK may still read the output's buffer for a period or two.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    out.reset();
  } catch (const RtMidiError& e) {
    std::cerr << "rvq_jack_unit_ring: " << e.getMessage() << "\n";
    return 1;
  }

  printReport(ring);
  return 0;
}
