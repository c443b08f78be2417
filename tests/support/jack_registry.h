#pragma once
// JACK's machine-wide registry (/dev/shm/jack-shm-registry, JACK 1.9) has
// places for 8 servers. A server that ends without unregistering (killed,
// crashed) keeps its place; jackd frees a place only for a new server of the
// same name, and test servers have names of their own, so such places add up
// until no server starts at all ("Too many servers already active").
// freeDeadJackServerPlaces() frees the places of this project's test servers
// whose process is gone, under the registry's own lock, as jackd does for a
// name. Any other server's place is never touched, dead or not: a process in
// another PID namespace (a container sharing /dev/shm and IPC) looks gone from
// here while it runs. A registry of another layout is left alone.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

namespace rvq::test {

namespace jack_registry {
inline constexpr std::uint32_t kMagic = 0x4a41434b;  // 'JACK'
inline constexpr key_t kLockKey = 0x282929;
inline constexpr int kServers = 8;
inline constexpr std::size_t kServersAt = 24;
inline constexpr std::size_t kServerSize = 264;  // pid, name[257], padding
inline constexpr std::size_t kEntrySize = 268;
inline constexpr std::size_t kEntries = 256;

// A place of a server that this project's tests start, by the name the
// registry holds: "jack-<uid>:<server>:". The tests name their servers in
// tests/midi/jack_server.sh (rvq-test-<pid>), tests/midi/jack_server_gone.cpp
// (rvq-gone-<pid>) and tests/e2e/user_run.cpp (rvq-e2e-gone-<pid>).
inline bool isTestServerPlace(const std::string& name) {
  static const std::regex testServer("jack-[0-9]+:rvq-(test|gone|e2e-gone)-[0-9]+:");
  return std::regex_match(name, testServer);
}
}  // namespace jack_registry

// The servers whose places were freed ("name (pid)"); empty when there were
// none or the registry is missing, of another layout or locked for over 5 s.
inline std::vector<std::string> freeDeadJackServerPlaces(const char* path = "/dev/shm/jack-shm-registry") {
  namespace r = jack_registry;
  std::vector<std::string> freed;
  const int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return freed;
  struct stat st {};
  const std::size_t size = r::kServersAt + r::kServers * r::kServerSize + r::kEntries * r::kEntrySize;
  if (fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) != size) {
    close(fd);
    return freed;
  }
  void* const map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return freed;
  auto* const bytes = static_cast<unsigned char*>(map);
  std::int32_t header[6];
  std::memcpy(header, bytes, sizeof header);
  const bool ours = static_cast<std::uint32_t>(header[0]) == r::kMagic &&
                    header[3] == static_cast<std::int32_t>(size) &&
                    header[4] == static_cast<std::int32_t>(r::kServersAt + r::kServers * r::kServerSize) &&
                    header[5] == static_cast<std::int32_t>(r::kEntrySize);
  const int lock = ours ? semget(r::kLockKey, 1, 0) : -1;
  sembuf take{0, -1, SEM_UNDO};
  const timespec limit{5, 0};
  if (lock >= 0 && semtimedop(lock, &take, 1, &limit) == 0) {
    for (int i = 0; i < r::kServers; ++i) {
      unsigned char* const place = bytes + r::kServersAt + i * r::kServerSize;
      std::int32_t pid = 0;
      std::memcpy(&pid, place, sizeof pid);
      const std::string name(reinterpret_cast<const char*>(place + 4),
                             strnlen(reinterpret_cast<const char*>(place + 4), 257));
      if (pid <= 0 || !r::isTestServerPlace(name) || kill(pid, 0) == 0 || errno != ESRCH) continue;
      std::memset(place, 0, r::kServerSize);
      freed.push_back(name + " (pid " + std::to_string(pid) + ")");
    }
    sembuf give{0, 1, SEM_UNDO};
    semop(lock, &give, 1);
  }
  munmap(map, size);
  return freed;
}

}  // namespace rvq::test
