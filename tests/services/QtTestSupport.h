#pragma once
#include <chrono>
#include <functional>

#include "fakes/ManualScheduler.h"

class QCoreApplication;

namespace vextil::testsupport {

// The one Qt application of the test process, created on first use.
QCoreApplication& qtApplication();

// Runs Qt events and the scheduler's due main-thread work until done() holds
// or the limit passes; true when done() held.
bool pumpUntil(fakes::ManualScheduler& scheduler, const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(5));

// Runs both for a while, to show that something does not happen.
void pumpFor(fakes::ManualScheduler& scheduler, std::chrono::milliseconds span);

} // namespace vextil::testsupport
