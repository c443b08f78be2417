// A ring of emulated RVQ units on JACK MIDI for the end-to-end run: the
// unit-ring emulator behind two JACK ports, with the memories it starts from
// and the ways a real ring lets the tool down.
//
//   e2e_ring --name NAME [--units N] [--seed FILE] [--drop KIND:DEVICE] [--silent] [--lifetime SECONDS]
//
// NAME:in takes the tool's output, NAME-tx:out leads to the tool's input.
// --seed      block 0 of unit k is line k of FILE (256 bytes as hex text)
// --drop      the first reply of KIND (tag, identity, program) from DEVICE
//             (0: any unit) is never sent
// --silent    the units are switched off: the ports are there, nothing answers
// Prints "READY", runs until standard input closes, SIGTERM or the lifetime
// ends, then prints "FED n" (messages that reached the ring) and one line per
// unit: "UNIT d reboots=.. identities=.. loadidentities=.. requests=.. updates=..
// refused=.. block=<hex>", where loadidentities counts the identity requests
// before the unit's first program request (those of the load).
#include <rtmidi/RtMidi.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emulator/unit_ring.h"

namespace {

using rvq::emu::Bytes;

std::atomic<bool> stopRequested{false};

void onSignal(int) { stopRequested = true; }

void printErrors(RtMidiError::Type, const std::string& text, void*) { std::cerr << "rtmidi: " << text << "\n"; }

bool stdinClosed() {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
  char buffer[256];
  return read(STDIN_FILENO, buffer, sizeof buffer) <= 0;
}

bool parseHexLine(const std::string& line, Bytes& out) {
  std::istringstream in(line);
  std::string word;
  out.clear();
  while (in >> word) {
    if (word.size() != 2) return false;
    char* end = nullptr;
    const long v = std::strtol(word.c_str(), &end, 16);
    if (*end != '\0') return false;
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string name, seed, drop;
  int units = 3;
  int lifetime = 300;
  bool silent = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool hasValue = i + 1 < argc;
    if (option == "--silent") silent = true;
    else if (option == "--name" && hasValue) name = argv[++i];
    else if (option == "--units" && hasValue) units = std::atoi(argv[++i]);
    else if (option == "--seed" && hasValue) seed = argv[++i];
    else if (option == "--drop" && hasValue) drop = argv[++i];
    else if (option == "--lifetime" && hasValue) lifetime = std::atoi(argv[++i]);
    else {
      std::cerr << "e2e_ring: unknown option " << option << "\n";
      return 2;
    }
  }
  if (name.empty() || units < 1 || units > 5) {
    std::cerr << "usage: e2e_ring --name NAME [--units 1..5] [--seed FILE] [--drop KIND:DEVICE] [--silent]\n";
    return 2;
  }
  std::signal(SIGTERM, onSignal);
  std::signal(SIGINT, onSignal);

  rvq::emu::UnitRing ring(units);
  if (!seed.empty()) {
    std::ifstream file(seed);
    std::string line;
    for (int d = 1; d <= units && std::getline(file, line); ++d) {
      Bytes block;
      if (!parseHexLine(line, block) || block.size() != rvq::emu::kBlockBytes) {
        std::cerr << "e2e_ring: line " << d << " of " << seed << " is not a 256-byte block\n";
        return 2;
      }
      ring.setBlock(d, block);
    }
  }
  if (!drop.empty()) {
    const auto colon = drop.find(':');
    const std::string kind = drop.substr(0, colon);
    rvq::emu::Fault fault;
    fault.what = rvq::emu::Misbehaviour::Drop;
    fault.device = colon == std::string::npos ? 0 : std::atoi(drop.c_str() + colon + 1);
    if (kind == "tag") fault.kind = rvq::emu::ReplyKind::Tag;
    else if (kind == "identity") fault.kind = rvq::emu::ReplyKind::Identity;
    else if (kind == "program") fault.kind = rvq::emu::ReplyKind::ProgramResponse;
    else {
      std::cerr << "e2e_ring: --drop takes tag, identity or program\n";
      return 2;
    }
    ring.addFault(fault);
  }

  int fed = 0;
  try {
    RtMidiIn in(RtMidi::UNIX_JACK, name, 1000);
    in.setErrorCallback(&printErrors, nullptr);
    in.ignoreTypes(false, false, false);
    in.openVirtualPort("in");
    auto out = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, name + "-tx");
    out->setErrorCallback(&printErrors, nullptr);
    out->openVirtualPort("out");
    std::cout << "READY" << std::endl;

    const auto start = std::chrono::steady_clock::now();
    auto nextTick = start + std::chrono::milliseconds(100);
    std::vector<unsigned char> message;
    while (!stopRequested && !stdinClosed() &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(lifetime)) {
      for (;;) {
        message.clear();
        in.getMessage(&message);
        if (message.empty()) break;
        ++fed;
        // A switched-off ring hears nothing and says nothing.
        if (!silent) ring.feed(Bytes(message.begin(), message.end()));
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
    std::cerr << "e2e_ring: " << e.getMessage() << "\n";
    return 1;
  }

  std::printf("FED %d\n", fed);
  for (int d = 1; d <= units; ++d) {
    const auto& u = ring.unit(d);
    // Identity requests of the load: those before the unit's first program request.
    int loadIdentities = 0;
    for (const Bytes& m : u.received) {
      if (m.size() == 14 && m[5] == 0x04 && m[6] == 0x01 && m[7] == 0x03) break;
      if (m.size() == 6 && m[1] == 0x7E && m[3] == 0x06 && m[4] == 0x01) ++loadIdentities;
    }
    std::printf("UNIT %d reboots=%d identities=%d loadidentities=%d requests=%d updates=%d refused=%d block=%s\n", d,
                u.reboots, u.identityRequests, loadIdentities, u.programRequests, u.updatesStored, u.updatesRefused,
                rvq::emu::toHex(ring.block(d)).c_str());
  }
  std::fflush(stdout);
  return 0;
}
