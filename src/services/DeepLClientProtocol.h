#pragma once
#include <functional>
#include <string>

#include "core/Result.h"
#include "services/DeepLError.h"
#include "services/DeepLTranslation.h"

namespace vextil {

using DeepLResult = Result<DeepLTranslation, DeepLError>;

// Translates one text between Russian and English.
class DeepLClientProtocol {
public:
    using Completion = std::function<void(DeepLResult)>;
    virtual ~DeepLClientProtocol() = default;
    // Main thread. The completion runs exactly once, on the main thread,
    // possibly before the call returns (when nothing is sent).
    virtual void translate(const std::string& text, Completion completion) = 0;
};

} // namespace vextil
