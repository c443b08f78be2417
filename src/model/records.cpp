/*
 * Gives the three record classes their accessors: each getter returns its private field as stored,
 * and each setter overwrites that field with the value given, with no check or conversion, so a
 * get after a set returns exactly what was set. Nothing else is shared between them.
 */
#include "model/records.h"

namespace rvq {

std::int32_t pistonInfo::functionGroup() const { return mvarfunctionGroup; }
// Any number is stored: a group outside 0..14 other than 99 is kept as given.
void pistonInfo::setFunctionGroup(std::int32_t value) { mvarfunctionGroup = value; }
std::int32_t pistonInfo::functionType() const { return mvarfunctionType; }
void pistonInfo::setFunctionType(std::int32_t value) { mvarfunctionType = value; }
std::int32_t pistonInfo::midiChannel() const { return mvarmidiChannel; }
void pistonInfo::setMidiChannel(std::int32_t value) { mvarmidiChannel = value; }
std::int32_t pistonInfo::programNumber() const { return mvarprogramNumber; }
void pistonInfo::setProgramNumber(std::int32_t value) { mvarprogramNumber = value; }

std::uint8_t shoeInfo::channel() const { return byteChannel; }
void shoeInfo::setChannel(std::uint8_t value) { byteChannel = value; }
bool shoeInfo::volumeControl() const { return boolVolumeControl; }
void shoeInfo::setVolumeControl(bool value) { boolVolumeControl = value; }
bool shoeInfo::expressionOn() const { return boolExpressionOn; }
void shoeInfo::setExpressionOn(bool value) { boolExpressionOn = value; }

std::uint16_t keyboardInfo::channels() const { return intChannels; }
// Replaces the whole mask: to use channels 1 and 3 alone, set bits 0 and 2, giving 5.
void keyboardInfo::setChannels(std::uint16_t value) { intChannels = value; }
std::uint8_t keyboardInfo::archiveInput() const { return byteArchiveInput; }
void keyboardInfo::setArchiveInput(std::uint8_t value) { byteArchiveInput = value; }
std::uint8_t keyboardInfo::archiveChannel() const { return byteArchiveChannel; }
void keyboardInfo::setArchiveChannel(std::uint8_t value) { byteArchiveChannel = value; }
std::uint8_t keyboardInfo::keyboardConfig() const { return byteKeyboardConfig; }
void keyboardInfo::setKeyboardConfig(std::uint8_t value) { byteKeyboardConfig = value; }
std::uint8_t keyboardInfo::analog3Function() const { return byteAnalog3Function; }
void keyboardInfo::setAnalog3Function(std::uint8_t value) { byteAnalog3Function = value; }
std::uint16_t keyboardInfo::velocityOff() const { return intVelocityOff; }
// Also a whole mask: bit i belongs to channel i+1.
void keyboardInfo::setVelocityOff(std::uint16_t value) { intVelocityOff = value; }
std::uint8_t keyboardInfo::pistonsChannel() const { return bytePistonsChannel; }
// Stored from 0: channel 16 is kept as 15.
void keyboardInfo::setPistonsChannel(std::uint8_t value) { bytePistonsChannel = value; }

}  // namespace rvq
