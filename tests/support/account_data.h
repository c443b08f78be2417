#pragma once
// The account databases as the tests say, in place of the system's while
// the object lives: the rule of a private group is then tried without real
// accounts. The group asked for is "testers" (none with `known` false); it
// lists the names given as `listed`, and each account given has it as
// primary group unless `inGroup` is false; a listed name is the account of
// that name, or none.
#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>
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
    const char* name = "account";
  };

  explicit AccountData(const std::vector<uid_t>& members, bool known = true) {
    std::vector<Account> accounts;
    for (const uid_t uid : members) accounts.push_back(Account{uid});
    use(std::move(accounts), known);
  }
  explicit AccountData(std::vector<Account> accounts, std::vector<std::string> listed = {}) {
    use(std::move(accounts), true, std::move(listed));
  }
  ~AccountData() { setAccountDatabaseForTests(nullptr); }
  AccountData(const AccountData&) = delete;
  AccountData& operator=(const AccountData&) = delete;

 private:
  struct State {
    std::vector<Account> accounts;
    bool known = true;
    std::vector<std::string> listed;
    std::vector<char*> names;  // gr_mem: `listed`, then nullptr
    gid_t gid = 0;
    std::size_t next = 0;
  };
  static State& state() {
    static State s;
    return s;
  }
  static void use(std::vector<Account> accounts, bool known, std::vector<std::string> listed = {}) {
    state() = State{std::move(accounts), known, std::move(listed), {}, 0, 0};
    for (std::string& name : state().listed) state().names.push_back(name.data());
    state().names.push_back(nullptr);
    static const AccountDatabase database{&groupById, &firstAccount, &nextAccount, &endAccounts, &accountByName};
    setAccountDatabaseForTests(&database);
  }
  static int groupById(gid_t gid, group* entry, char*, std::size_t, group** found) {
    static char name[] = "testers";
    state().gid = gid;
    *entry = group{};
    entry->gr_name = name;
    entry->gr_gid = gid;
    entry->gr_mem = state().names.data();
    *found = state().known ? entry : nullptr;
    return 0;
  }
  static void firstAccount() { state().next = 0; }
  static void endAccounts() {}
  static int nextAccount(passwd* entry, char*, std::size_t size, passwd** found) {
    State& s = state();
    *found = nullptr;
    if (s.next >= s.accounts.size()) return ENOENT;
    const Account& account = s.accounts[s.next];
    if (account.error != 0) return account.error;
    if (account.bytes > size) return ERANGE;  // the same entry again with a longer buffer
    ++s.next;
    fill(account, entry);
    *found = entry;
    return 0;
  }
  static int accountByName(const char* name, passwd* entry, char*, std::size_t, passwd** found) {
    *found = nullptr;
    for (const Account& account : state().accounts) {
      if (std::string_view(account.name) != name) continue;
      fill(account, entry);
      *found = entry;
      break;
    }
    return 0;
  }
  static void fill(const Account& account, passwd* entry) {
    *entry = passwd{};
    entry->pw_name = const_cast<char*>(account.name);
    entry->pw_uid = account.uid;
    entry->pw_gid = account.inGroup ? state().gid : state().gid + 1;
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
