#pragma once
#include <memory>

#include "core/Scheduler.h"
#include "platform/Accessibility.h"

namespace vextil {

// The focused element over AT-SPI 2. Every AT-SPI call runs on one thread of
// its own with short time-outs; a focus tracker fed by focus and text events
// keeps a snapshot that the key path reads without a round trip. Qt clients
// speak AT-SPI only with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 or once the
// accessibility bus is enabled (isTrusted(true) asks for that).
class AtspiAccessibility final : public Accessibility {
public:
    // Starts the AT-SPI thread; answers even when there is no bus (then
    // nothing is focused and isTrusted is false). Every isTrusted looks for
    // a bus again until one answers.
    static std::unique_ptr<AtspiAccessibility> start(Scheduler& scheduler, const char* displayName = nullptr);
    ~AtspiAccessibility() override;
    AtspiAccessibility(const AtspiAccessibility&) = delete;
    AtspiAccessibility& operator=(const AtspiAccessibility&) = delete;

    bool isTrusted(bool prompt) override;
    std::optional<FocusedElement> focusedElement(Seconds timeout) override;
    std::optional<std::string> stringForRange(TextRange range, Seconds timeout) override;
    std::optional<FocusedElement> cachedFocusedElement() const override;
    bool cachedIsSecure() const override;
    bool cachedIsEditableText() const override;
    std::optional<FocusedElement> settledFocusedElement(Seconds maxWait, double changedSince) override;
    uint64_t focusGeneration() const override;
    uint64_t cachedFocusGeneration() const override;
    NotificationCenter& notifications() override;

    struct Impl;

private:
    explicit AtspiAccessibility(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace vextil
