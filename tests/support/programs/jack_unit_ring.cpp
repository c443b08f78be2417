// The unit-ring emulator as a program of its own on JACK MIDI, so tests can
// talk to it through a real MIDI bus: the memories the units start from and
// the ways a real ring lets the tool down.
//
//   rvq_jack_unit_ring --name NAME [--units N] [--guard1 HEX] [--seed FILE]
//                      [--drop KIND:DEVICE] [--silent] [--lifetime SECONDS]
//                      [--realtime HEX[:event]] [--order reversed|shuffled]
//
// Makes the JACK MIDI ports NAME:in (the ring's input, where the tool's output
// goes) and NAME-tx:out (the ring's output, towards the tool's input), prints
// "READY" and runs until its standard input closes, SIGTERM or the lifetime
// ends. The ring's clock moves one tick per 100 ms.
// --guard1    the guard word unit 1 reports
// --seed      block 0 of unit k is line k of FILE (256 bytes as hex text)
// --drop      the first reply of KIND (tag, identity, program) from DEVICE
//             (0: any unit) is never sent
// --silent    the units are switched off: the ports are there, nothing answers
// --realtime  every reply carries the realtime byte HEX (f8, fe, ...) in its
//             middle; with ":event" the byte goes as a JACK event of its own
//             between two events holding the reply's halves, as a hardware
//             MIDI driver delivers a clock that falls inside a SysEx
// --order     the order of each request's program responses
// The line "REPORT" on its standard input, and the end of the run, print the
// report:
//   "FED n MALFORMED m SENT k" (messages that reached the ring, broken ones
//   among them, replies out), one line per unit "UNIT d reboots=..
//   identities=.. loadidentities=.. requests=.. updates=.. refused=..
//   block=<hex>", then "END". loadidentities counts the identity requests
//   before the unit's first program request (those of the load).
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

// `fed` counts every message that arrived, also those a silent ring ignores.
void printReport(const rvq::emu::UnitRing& ring, long fed) {
  std::printf("FED %ld MALFORMED %d SENT %zu\n", fed, ring.malformedFed(), ring.delivered().size());
  for (int d = 1; d <= ring.size(); ++d) {
    const auto& u = ring.unit(d);
    int loadIdentities = 0;
    for (const Bytes& m : u.received) {
      if (m.size() == 14 && m[5] == 0x04 && m[6] == 0x01 && m[7] == 0x03) break;  // program request
      if (m.size() == 6 && m[1] == 0x7E && m[3] == 0x06 && m[4] == 0x01) ++loadIdentities;
    }
    std::printf("UNIT %d reboots=%d identities=%d loadidentities=%d requests=%d updates=%d refused=%d block=%s\n", d,
                u.reboots, u.identityRequests, loadIdentities, u.programRequests, u.updatesStored, u.updatesRefused,
                rvq::emu::toHex(ring.block(d)).c_str());
  }
  std::printf("END\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::string name, seed, drop, realtime, order;
  int units = 3;
  int guard1 = -1;
  int lifetime = 300;
  bool silent = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool hasValue = i + 1 < argc;
    if (option == "--silent") silent = true;
    else if (option == "--name" && hasValue) name = argv[++i];
    else if (option == "--units" && hasValue) units = std::atoi(argv[++i]);
    else if (option == "--guard1" && hasValue) guard1 = static_cast<int>(std::strtol(argv[++i], nullptr, 16));
    else if (option == "--seed" && hasValue) seed = argv[++i];
    else if (option == "--drop" && hasValue) drop = argv[++i];
    else if (option == "--lifetime" && hasValue) lifetime = std::atoi(argv[++i]);
    else if (option == "--realtime" && hasValue) realtime = argv[++i];
    else if (option == "--order" && hasValue) order = argv[++i];
    else {
      std::cerr << "rvq_jack_unit_ring: unknown option " << option << "\n";
      return 2;
    }
  }
  if (name.empty() || units < 1 || units > 5) {
    std::cerr << "usage: rvq_jack_unit_ring --name NAME [--units 1..5] [--guard1 HEX] [--seed FILE]"
                 " [--drop KIND:DEVICE] [--silent] [--lifetime S] [--realtime HEX[:event]]"
                 " [--order reversed|shuffled]\n";
    return 2;
  }
  std::signal(SIGTERM, onSignal);
  std::signal(SIGINT, onSignal);

  rvq::emu::UnitRing ring(units);
  if (guard1 >= 0) ring.unit(1).guardWord = static_cast<std::uint8_t>(guard1);
  if (!seed.empty()) {
    std::ifstream file(seed);
    std::string line;
    for (int d = 1; d <= units && std::getline(file, line); ++d) {
      Bytes block;
      if (!parseHexLine(line, block) || block.size() != rvq::emu::kBlockBytes) {
        std::cerr << "rvq_jack_unit_ring: line " << d << " of " << seed << " is not a 256-byte block\n";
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
      std::cerr << "rvq_jack_unit_ring: --drop takes tag, identity or program\n";
      return 2;
    }
    ring.addFault(fault);
  }

  bool realtimeEvent = false;
  if (!realtime.empty()) {
    const auto colon = realtime.find(':');
    realtimeEvent = colon != std::string::npos && realtime.substr(colon + 1) == "event";
    const long byte = std::strtol(realtime.substr(0, colon).c_str(), nullptr, 16);
    if (byte < 0xF8 || byte > 0xFF || (colon != std::string::npos && !realtimeEvent)) {
      std::cerr << "rvq_jack_unit_ring: --realtime takes f8 to ff, optionally with :event\n";
      return 2;
    }
    ring.setRealtimeInside(static_cast<std::uint8_t>(byte));
  }
  if (order == "reversed") ring.setResponseOrder(rvq::emu::UnitRing::ResponseOrder::Reversed);
  else if (order == "shuffled") ring.setResponseOrder(rvq::emu::UnitRing::ResponseOrder::Shuffled);
  else if (!order.empty()) {
    std::cerr << "rvq_jack_unit_ring: --order takes reversed or shuffled\n";
    return 2;
  }

  long fed = 0;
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
    std::string pending;
    bool report = false;
    while (!stopRequested && !readCommands(pending, report) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(lifetime)) {
      if (report) {
        printReport(ring, fed);
        report = false;
      }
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
      while (auto reply = ring.takeReply()) {
        const auto at = rvq::emu::UnitRing::realtimeAt(*reply);
        if (realtimeEvent && at) {
          // Three JACK events: the reply's first half, the realtime byte, the rest.
          out->sendMessage(reply->data(), *at);
          out->sendMessage(reply->data() + *at, 1);
          out->sendMessage(reply->data() + *at + 1, reply->size() - *at - 1);
        } else {
          out->sendMessage(reply->data(), reply->size());
        }
      }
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

  printReport(ring, fed);
  return 0;
}
