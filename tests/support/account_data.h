#pragma once
// Who is in a group, as the tests say, in place of the system's account
// databases while the object lives: the rule of a private group is then
// tried without real accounts. With `known` false there is no such group.
#include <sys/types.h>
#include <unistd.h>

#include <optional>
#include <utility>
#include <vector>

#include "model/folderFile.h"

namespace rvq::test {

class AccountData {
 public:
  explicit AccountData(std::vector<uid_t> members, bool known = true) {
    members_() = std::move(members);
    known_() = known;
    setGroupMembersSourceForTests(&membersOf);
  }
  ~AccountData() { setGroupMembersSourceForTests(nullptr); }
  AccountData(const AccountData&) = delete;
  AccountData& operator=(const AccountData&) = delete;

 private:
  static std::vector<uid_t>& members_() {
    static std::vector<uid_t> members;
    return members;
  }
  static bool& known_() {
    static bool known = true;
    return known;
  }
  static std::optional<std::vector<uid_t>> membersOf(gid_t) {
    return known_() ? std::optional<std::vector<uid_t>>(members_()) : std::nullopt;
  }
};

// Acts as the user nobody (effective ids only) while the object lives, in
// this process: for what a window shows to another user. `active()` is
// false where the process is not root.
class AsNobody {
 public:
  AsNobody() : active_(::geteuid() == 0 && ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0) {}
  ~AsNobody() {
    if (active_ && ::seteuid(0) == 0) (void)::setegid(0);
  }
  AsNobody(const AsNobody&) = delete;
  AsNobody& operator=(const AsNobody&) = delete;
  bool active() const { return active_; }

  static constexpr uid_t kNobody = 65534;

 private:
  bool active_;
};

}  // namespace rvq::test
