#pragma once
#include <memory>
#include <string>

#include "XvfbSession.h"

namespace vextil::e2e {

// The one X server of this test binary, started before the first case.
XvfbSession& session();
const std::string& display();

} // namespace vextil::e2e
