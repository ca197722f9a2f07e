#pragma once
#include <functional>
#include <string>

#include "core/Result.h"
#include "services/OpenAIServiceError.h"

namespace vextil {

using ChatResult = Result<std::string, OpenAIServiceError>;

// Sends one prompt, filled with the selected text, and hands back the answer.
class OpenAIServiceProtocol {
public:
    using Completion = std::function<void(ChatResult)>;
    virtual ~OpenAIServiceProtocol() = default;
    // Returns at once. `beforeSend` runs just before the request goes out (not
    // when nothing is sent); `completion` runs exactly once, on the main thread.
    virtual void process(const std::string& text, const std::string& model, const std::string& promptTemplate,
                         std::function<void()> beforeSend, Completion completion) = 0;
};

} // namespace vextil
