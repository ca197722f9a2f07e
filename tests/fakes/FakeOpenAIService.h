#pragma once
#include <string>
#include <vector>

#include "services/OpenAIServiceProtocol.h"

namespace vextil::fakes {

// Records each prompt; the test answers it. Offline, it fails at once without
// sending, as the real client does; otherwise it "sends" at once, calling the
// before-send closure.
class FakeOpenAIService final : public OpenAIServiceProtocol {
public:
    struct Call {
        std::string text;
        std::string model;
        std::string promptTemplate;
        Completion completion;
    };

    void process(const std::string& text, const std::string& model, const std::string& promptTemplate,
                 std::function<void()> beforeSend, Completion completion) override {
        if (!connected) return completion(ChatResult::failure(OpenAIServiceError::noInternetConnection()));
        if (beforeSend) beforeSend();
        calls.push_back({text, model, promptTemplate, std::move(completion)});
    }

    // Answers the latest call.
    void answer(ChatResult result) {
        auto completion = std::move(calls.back().completion);
        calls.back().completion = nullptr;
        if (completion) completion(std::move(result));
    }
    void answer(const std::string& text) { answer(ChatResult::success(text)); }

    bool connected = true;
    std::vector<Call> calls;
};

} // namespace vextil::fakes
