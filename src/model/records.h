#pragma once
// The configuration records of the console: one keyboardInfo per division,
// one pistonInfo per piston, one shoeInfo per MIDI channel of a division.
// They only hold values: no range checks, no knowledge of images or lists.
// A new record holds 0 in every number and false in every flag.
#include <cstdint>

#include "model/unitConstants.h"

namespace rvq {

inline constexpr int kPistonCount = kManuals * kPistonsPerManual;      // 100
inline constexpr int kChannelSlots = kManuals * kChannelsPerDivision;  // 80

// Global piston number: also the index of the piston's button in the console.
constexpr int pistonSlot(int manual, int piston) { return manual * kPistonsPerManual + piston; }
// Channel slot into shoeArray, transposeArray and velocityArray.
constexpr int channelSlot(int division, int channel) { return division * kChannelsPerDivision + channel; }

// The function of one piston.
class pistonInfo {
 public:
  // A PistonGroup: row of pistonFunctions (0..14), or 99 for a TZ-620 stop control.
  std::int32_t functionGroup() const;
  void setFunctionGroup(std::int32_t value);
  // Row in the group's option list; CASE row for an OSTREL piston.
  std::int32_t functionType() const;
  void setFunctionType(std::int32_t value);
  // MIDI channel 1..16; NUM row (from 0) for an OSTREL piston.
  std::int32_t midiChannel() const;
  void setMidiChannel(std::int32_t value);
  // Program 1..128, tremulant value 1..127 or note number + 1.
  std::int32_t programNumber() const;
  void setProgramNumber(std::int32_t value);

  // Bank select: plain fields. The LSB flag comes before the MSB flag.
  std::int32_t bankSelMSB = 0;
  std::int32_t bankSelLSB = 0;
  bool bankSelLSBFlag = false;
  bool bankSelMSBFlag = false;
  bool bankSelProgramFlag = false;  // for All Notes Off: on all MIDI channels

 private:
  std::int32_t mvarfunctionGroup = 0;
  std::int32_t mvarfunctionType = 0;
  std::int32_t mvarmidiChannel = 0;
  std::int32_t mvarprogramNumber = 0;
};

// The analog-input use of one MIDI channel of one division.
class shoeInfo {
 public:
  // Analog input 0..2; meaningful only while expressionOn is set.
  std::uint8_t channel() const;
  void setChannel(std::uint8_t value);
  // true: controller 7 ("Volume (7)"); false: controller 11 ("Expression (11)").
  bool volumeControl() const;
  void setVolumeControl(bool value);
  // An analog input drives this MIDI channel.
  bool expressionOn() const;
  void setExpressionOn(bool value);

 private:
  std::uint8_t byteChannel = 0;
  bool boolVolumeControl = false;
  bool boolExpressionOn = false;
};

// The general settings of one division.
class keyboardInfo {
 public:
  // Bit i set: MIDI channel i+1 in use.
  std::uint16_t channels() const;
  void setChannels(std::uint16_t value);
  // Analog input 0..2 of the archive crescendo; 3 for none.
  std::uint8_t archiveInput() const;
  void setArchiveInput(std::uint8_t value);
  // MIDI channel 1..16 of the archive crescendo.
  std::uint8_t archiveChannel() const;
  void setArchiveChannel(std::uint8_t value);
  // Eight enable bits of the piston+key combinations.
  std::uint8_t keyboardConfig() const;
  void setKeyboardConfig(std::uint8_t value);
  // Row of analogInput3Functions, 0..3.
  std::uint8_t analog3Function() const;
  void setAnalog3Function(std::uint8_t value);
  // Bit i set: velocity OFF flag of MIDI channel i+1.
  std::uint16_t velocityOff() const;
  void setVelocityOff(std::uint16_t value);
  // Incoming channel of the lighted pistons, 0..15 for channels 1..16.
  std::uint8_t pistonsChannel() const;
  void setPistonsChannel(std::uint8_t value);

 private:
  std::uint16_t intChannels = 0;
  std::uint8_t byteArchiveInput = 0;
  std::uint8_t byteArchiveChannel = 0;
  std::uint8_t byteKeyboardConfig = 0;
  std::uint8_t byteAnalog3Function = 0;
  std::uint16_t intVelocityOff = 0;
  std::uint8_t bytePistonsChannel = 0;
};

}  // namespace rvq
