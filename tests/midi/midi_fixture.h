#pragma once
// A clean MIDI layer over a fresh virtual backend for each test.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "midi/CoreMIDImodule_3_21.h"
#include "midi/midiTransport.h"
#include "midi/receiveRing.h"
#include "midi/virtualBackend.h"
#include "model/modMcuGlobals.h"
#include "protocol/dispatcher.h"
#include "protocol/transmitQueue.h"
#include "support/run_state.h"

namespace rvq::test {

using Bytes = std::vector<std::uint8_t>;

inline std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

class MidiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    resetRunForTests({.midi = true, .receiveRings = true, .transmitQueue = true, .model = true});
    vb = std::make_shared<midi::VirtualBackend>();
    setMidiBackends({vb});
    midiOutQueue().setObserver({});
  }
  void TearDown() override {
    setMessageHandler(ProcessMessage);
    resetRunForTests({.midi = true, .receiveRings = true, .transmitQueue = true});
  }

  // The input side as the device dialog opens it, on a virtual source.
  void openInput(const std::string& sourceKey) {
    const std::int32_t n = CM_MIDIGetNumberOfSources();
    for (std::int32_t i = 0; i < n; ++i) {
      std::string name;
      const std::int32_t e = CM_MIDIGetSource(i);
      if (keyOfSource(e) == sourceKey) {
        OpenReadDevice(e, "IN");
        return;
      }
    }
    FAIL() << "no source " << sourceKey;
  }
  std::string keyOfSource(std::int32_t endpoint) {
    std::string name;
    CM_MIDIObjectGetStringProperty(endpoint, "name", name);
    return sourceKeys[name];
  }
  // Bytes into the ring through the whole input path: backend, staging
  // queue, MIDI thread, read callback.
  void play(const std::string& sourceKey, const Bytes& bytes) {
    vb->deliver(sourceKey, bytes);
    ASSERT_TRUE(CM_FlushInputForTests(2000));
  }

  std::shared_ptr<midi::VirtualBackend> vb;
  std::map<std::string, std::string> sourceKeys;  // name -> key, filled by addSource
  std::string addSource(const std::string& name, std::int32_t uniqueId = 0) {
    const std::string key = vb->addSource(name, uniqueId);
    sourceKeys[name] = key;
    return key;
  }
};

}  // namespace rvq::test
