/*
 * Builds a piston button's help tag from its group's row in kPistonGroups. The row's HelpForm
 * chooses which record fields follow the group name.
 */
#include "model/pistonGroups.h"

namespace rvq {

std::string pistonHelpText(const pistonInfo& piston) {
  const PistonGroupInfo* info = findPistonGroup(piston.functionGroup());
  // No row, or a row with no name such as kTz620StopControl, gives no tag.
  if (info == nullptr || info->name == nullptr) return {};
  std::string name = info->name;
  const std::string ch = std::to_string(piston.midiChannel());
  const std::string onChannel = " on MIDI Channel " + ch;
  switch (info->help) {
    case HelpForm::None: return {};
    case HelpForm::OnChannel: return name + onChannel;
    case HelpForm::NumberOnChannel: return name + " #" + std::to_string(piston.programNumber()) + onChannel;
    case HelpForm::TypeOnChannel: return name + " #" + std::to_string(piston.functionType()) + onChannel;
    case HelpForm::NameOnly: return name;
    case HelpForm::AllOrOnChannel: return name + (piston.bankSelProgramFlag ? " on ALL MIDI Channels" : onChannel);
    // midiChannel stands for the NUM row here: functionType 18 with midiChannel 3 gives "OSTREL
    // Piston with CASE=18 and NUM=3".
    case HelpForm::CaseAndNum: return name + " with CASE=" + std::to_string(piston.functionType()) + " and NUM=" + ch;
  }
  return {};
}

}  // namespace rvq
