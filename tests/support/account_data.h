#pragma once
// The account databases as the tests say, in place of the system's while
// the object lives: the rule of a private group is then tried without real
// accounts. The group asked for is "testers" (none with `known` false); it
// lists no names, and each account given has it as primary group unless
// `inGroup` is false.
#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <utility>
#include <vector>

#include "model/folderFile.h"

namespace rvq::test {

class AccountData {
 public:
  struct Account {
    uid_t uid;
    bool inGroup = true;
    std::size_t bytes = 0;  // its entry's length: a shorter buffer gets ERANGE
    int error = 0;          // reading it fails with this error
  };

  explicit AccountData(const std::vector<uid_t>& members, bool known = true) {
    std::vector<Account> accounts;
    for (const uid_t uid : members) accounts.push_back(Account{uid});
    use(std::move(accounts), known);
  }
  explicit AccountData(std::vector<Account> accounts) { use(std::move(accounts), true); }
  ~AccountData() { setAccountDatabaseForTests(nullptr); }
  AccountData(const AccountData&) = delete;
  AccountData& operator=(const AccountData&) = delete;

 private:
  struct State {
    std::vector<Account> accounts;
    bool known = true;
    gid_t gid = 0;
    std::size_t next = 0;
  };
  static State& state() {
    static State s;
    return s;
  }
  static void use(std::vector<Account> accounts, bool known) {
    state() = State{std::move(accounts), known};
    static const AccountDatabase database{&groupById, &firstAccount, &nextAccount, &endAccounts, &accountByName};
    setAccountDatabaseForTests(&database);
  }
  static int groupById(gid_t gid, group* entry, char*, std::size_t, group** found) {
    static char name[] = "testers";
    static char* none[] = {nullptr};
    state().gid = gid;
    *entry = group{};
    entry->gr_name = name;
    entry->gr_gid = gid;
    entry->gr_mem = none;
    *found = state().known ? entry : nullptr;
    return 0;
  }
  static void firstAccount() { state().next = 0; }
  static void endAccounts() {}
  static int nextAccount(passwd* entry, char*, std::size_t size, passwd** found) {
    static char name[] = "account";
    State& s = state();
    *found = nullptr;
    if (s.next >= s.accounts.size()) return ENOENT;
    const Account& account = s.accounts[s.next];
    if (account.error != 0) return account.error;
    if (account.bytes > size) return ERANGE;  // the same entry again with a longer buffer
    ++s.next;
    *entry = passwd{};
    entry->pw_name = name;
    entry->pw_uid = account.uid;
    entry->pw_gid = account.inGroup ? s.gid : s.gid + 1;
    *found = entry;
    return 0;
  }
  static int accountByName(const char*, passwd*, char*, std::size_t, passwd** found) {
    *found = nullptr;
    return 0;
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
