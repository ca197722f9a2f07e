#pragma once
#include <cstdint>
#include <string>

#include "core/Scheduler.h"

namespace vextil {

// What the synchronisation keeps between its steps. Touched on the main
// thread only, which serialises it.
struct DictionarySyncState {
    // Time of the list this device and the server last agreed on (ms since 1970).
    int64_t localTimestamp = 0;
    // Hash of the last list uploaded.
    std::string lastHash;
    // The delayed upload after a save; replaced by the next save.
    TaskHandlePtr pendingUploadTask;
    // An upload is running.
    bool isSyncing = false;
    // A further upload was asked for while one ran: it runs when that one ends.
    bool uploadRequestedWhileSyncing = false;
};

} // namespace vextil
