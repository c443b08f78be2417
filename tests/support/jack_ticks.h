#pragma once
// What the tests over a real JACK server share: picking a port's row in the
// device dialog, and the sequencer's ticks at their real 100 ms pace.
#include <QComboBox>
#include <QCoreApplication>
#include <QString>
#include <chrono>
#include <string>
#include <thread>

#include "protocol/sequencer.h"

namespace rvq::test {

// The first device row whose text ends with `endsWith`; -1 when none does.
inline int rowEndingWith(QComboBox* list, const std::string& endsWith) {
  for (int i = 1; i < list->count(); ++i)
    if (list->itemText(i).endsWith(QString::fromStdString(endsWith))) return i;
  return -1;
}

// One sequencer tick per 100 ms until `done` or the limit; false at the limit.
template <class Done>
bool tickInRealTimeUntil(Done done, std::chrono::milliseconds limit) {
  using namespace std::chrono_literals;
  auto next = std::chrono::steady_clock::now();
  const auto deadline = next + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    next += 100ms;
    std::this_thread::sleep_until(next);
    Timer1_Action();
    QCoreApplication::processEvents();
  }
  return true;
}

}  // namespace rvq::test
