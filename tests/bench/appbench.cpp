// Start-up, memory and idle load of the real executable on an X display
// (run-benchmark.sh starts an X server of its own for each run). It watches
// the display for windows being mapped, so the times are those of the windows
// reaching the screen, not of code inside the tool:
//   start   launch (fork) -> start window mapped
//   console the press on "Open Previously Saved RVQ Configuration" -> console mapped
//   rss     VmRSS after the file's five manuals are shown and the status window has closed
//   idle    CPU time of the idle console over 10 s, in % of one core: the
//           scheduler's count of all threads (ns), and utime + stime of
//           /proc/PID/stat (10 ms steps) beside it
//
//   appbench RVQCONFIG_EXECUTABLE WORK_DIR
// WORK_DIR holds "data.rvq" (five manuals) and is the tool's working folder,
// so typing the name into the file dialog opens it. Clicks and keys go
// through xdotool. Prints "START ms", "CONSOLE ms", "RSS kB", "IDLE percent",
// "IDLE_STAT percent".
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

Display* display = nullptr;

double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct Mapped {
  Window window = 0;
  int x = 0, y = 0, width = 0, height = 0;
};

// Waits for a top-level window of the given size (0: any) to be mapped or
// unmapped; false at the deadline.
bool waitForWindow(int type, int width, int height, double limitMs, Mapped& found) {
  const auto start = Clock::now();
  while (msSince(start) < limitMs) {
    while (XPending(display)) {
      XEvent e;
      XNextEvent(display, &e);
      if (e.type != type) continue;
      const Window w = type == MapNotify ? e.xmap.window : e.xunmap.window;
      XWindowAttributes a;
      if (!XGetWindowAttributes(display, w, &a)) continue;
      if (type == MapNotify && a.override_redirect) continue;
      if ((width && a.width != width) || (height && a.height != height)) continue;
      found = {w, a.x, a.y, a.width, a.height};
      return true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return false;
}

// A window can be gone by the time its attributes are asked for: that is no
// error of ours, and must not end the program.
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

int run(const std::string& command) { return std::system(command.c_str()); }

long rssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

long cpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Fields after the command name (which may hold blanks) start after ')'.
  std::istringstream in(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) stime = std::atol(field.c_str());
  }
  return utime + stime;
}

// CPU time in ns of every thread of the process, from the scheduler's own
// count (utime and stime of /proc/PID/stat only move in 10 ms steps); -1 when
// the kernel gives no schedstat.
long long cpuNanoseconds(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return -1;
  long long total = 0;
  bool any = false;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
    long long ns = 0;
    if (in >> ns) total += ns, any = true;
  }
  closedir(dir);
  return any ? total : -1;
}

int fail(const char* what, pid_t pid) {
  std::fprintf(stderr, "appbench: %s\n", what);
  if (pid > 0) kill(pid, SIGKILL);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: appbench RVQCONFIG_EXECUTABLE WORK_DIR\n");
    return 2;
  }
  display = XOpenDisplay(nullptr);
  if (!display) return fail("no X display", 0);
  XSetErrorHandler(ignoreXErrors);
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);

  const auto launch = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(argv[2]) != 0) _exit(127);
    execl(argv[1], argv[1], static_cast<char*>(nullptr));
    _exit(127);
  }
  Mapped startWindow;
  if (!waitForWindow(MapNotify, 499, 264, 10000, startWindow)) return fail("start window not mapped", pid);
  const double startMs = msSince(launch);

  // The choices show after the 3 s credits.
  std::this_thread::sleep_for(std::chrono::milliseconds(3300));
  const int x = startWindow.x + 138 + 111, y = startWindow.y + 135 + 27;
  run("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y));
  const auto press = Clock::now();
  run("xdotool click 1");
  Mapped console;
  if (!waitForWindow(MapNotify, 855, 0, 10000, console)) return fail("console not mapped", pid);
  const double consoleMs = msSince(press);

  // The file dialog opens over the console; the name is typed into it.
  Mapped dialog;
  if (!waitForWindow(MapNotify, 0, 0, 10000, dialog)) return fail("file dialog not mapped", pid);
  run("xdotool mousemove --sync " + std::to_string(dialog.x + dialog.width / 2) + " " +
      std::to_string(dialog.y + dialog.height / 2));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  run("xdotool type --delay 5 data.rvq && xdotool key Return");
  Mapped status;
  if (!waitForWindow(MapNotify, 395, 186, 10000, status)) return fail("status window not shown after the open", pid);
  Mapped gone;
  if (!waitForWindow(UnmapNotify, 395, 186, 10000, gone)) return fail("status window did not close", pid);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long rss = rssKb(pid);

  const long before = cpuTicks(pid);
  const long long beforeNs = cpuNanoseconds(pid);
  const auto idleStart = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const long after = cpuTicks(pid);
  const long long afterNs = cpuNanoseconds(pid);
  const double idleSeconds = msSince(idleStart) / 1000.0;
  const double idlePercent = beforeNs >= 0 && afterNs >= beforeNs
                                 ? 100.0 * static_cast<double>(afterNs - beforeNs) / 1e9 / idleSeconds
                                 : 100.0 * (after - before) / sysconf(_SC_CLK_TCK) / idleSeconds;
  const double statPercent = 100.0 * (after - before) / sysconf(_SC_CLK_TCK) / idleSeconds;

  if (waitpid(pid, nullptr, WNOHANG) != 0) return fail("the tool ended by itself", -1);
  kill(pid, SIGTERM);
  for (int i = 0; i < 50 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);

  std::printf("START %.0f\nCONSOLE %.0f\nRSS %ld\nIDLE %.3f\nIDLE_STAT %.1f\n", startMs, consoleMs, rss, idlePercent,
              statPercent);
  XCloseDisplay(display);
  return 0;
}
