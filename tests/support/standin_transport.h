#pragma once
// A transport seam that connects the transmit queue and the dispatcher to the
// unit-ring emulator, at the pace the sequencer gives them: each drain turn
// removes one queued row and feeds it to the ring (the marker row and rows
// queued without a valid MIDI set-up are dropped unsent), and each pump run
// hands at most one complete reply to ProcessMessage, cut out of the incoming
// bytes the way the receive pump cuts them (a stray byte before F0 is dropped
// alone; a message waits until its F7 has arrived).
//
// tick() is one 100 ms tick: the ring's clock moves on, then Timer1_Action.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "emulator/unit_ring.h"
#include "protocol/seams.h"

namespace rvq::test {

class StandinTransport : public TransportSeam {
 public:
  explicit StandinTransport(emu::UnitRing& ring);  // installs itself
  ~StandinTransport() override;                    // restores the do-nothing seam
  StandinTransport(const StandinTransport&) = delete;
  StandinTransport& operator=(const StandinTransport&) = delete;

  void handleTransmitQueue() override;
  void receiveData() override;
  void closeDevices() override { ++closeCount; }

  void tick();
  // Ticks until `done` holds or `limit` ticks have run; returns the ticks run.
  template <class Done>
  long runUntil(Done done, long limit) {
    long start = ticks;
    while (!done() && ticks - start < limit) tick();
    return ticks - start;
  }

  struct Sent {
    long tick;
    std::string row;
  };
  std::vector<Sent> sent;             // rows fed to the ring, with their tick
  std::vector<std::string> dropped;   // rows removed without sending
  std::vector<std::string> descriptions;  // what ProcessMessage returned
  long ticks = 0;
  int closeCount = 0;

 private:
  emu::UnitRing& ring_;
  std::deque<std::uint8_t> incoming_;
};

}  // namespace rvq::test
