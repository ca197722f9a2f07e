/*
 * Stores each translation request with its completion and leaves it pending until the test
 * answers, so a test decides when and how a reply arrives.
 */
#pragma once
#include <string>
#include <vector>

#include "services/DeepLClientProtocol.h"

namespace vextil::fakes {

// Records each text; the test answers it.
class FakeDeepLClient final : public DeepLClientProtocol {
public:
    struct Call {
        std::string text;
        Completion completion;
    };

    void translate(const std::string& text, Completion completion) override {
        calls.push_back({text, std::move(completion)});
    }

    // Answers the latest call.
    void answer(DeepLResult result) {
        // There must be at least one call. The completion leaves the record before it runs, so a
        // second answer does nothing and the completion may itself add calls.
        auto completion = std::move(calls.back().completion);
        calls.back().completion = nullptr;
        if (completion) completion(std::move(result));
    }
    void answer(const std::string& translated, const std::string& target = "EN") {
        answer(DeepLResult::success({translated, target == "EN" ? "RU" : "EN", target}));
    }

    std::vector<Call> calls;
};

} // namespace vextil::fakes
