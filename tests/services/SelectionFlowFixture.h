#pragma once
#include <gtest/gtest.h>

#include "RecordingSoundPlayer.h"
#include "core/NotificationCenter.h"
#include "engine/AccessibilityPermissionsMonitorProtocol.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeClipboard.h"
#include "fakes/FakeSelectionField.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/ManualScheduler.h"
#include "keyboard/HotkeyCallbacks.h"

namespace vextil::testsupport {

class SwitchablePermission final : public AccessibilityPermissionsMonitorProtocol {
public:
    bool hasPermissions() const override { return granted; }
    bool granted = true;
};

// How often each of an action's callbacks ran.
struct CallbackCounts {
    int suspends = 0;
    int resumes = 0;
    int completions = 0;
    // resume must come before completion, every time
    bool resumedBeforeCompletion = true;
};

// The fake desktop around a selection action: a focused field with a
// selection that answers the copy and paste chords, the clipboard holding
// the user's own contents, and virtual time.
class SelectionFlowFixture : public ::testing::Test {
public:
    SelectionFlowFixture() {
        clipboard.copyFromOtherClient({userContents});
        workspace.activate("org.gnome.gedit", "Text Editor");
    }

    HotkeyCallbacks callbacks(CallbackCounts& counts) {
        return {[&counts] { ++counts.suspends; }, [&counts] { ++counts.resumes; },
                [&counts] {
                    if (counts.resumes <= counts.completions) counts.resumedBeforeCompletion = false;
                    ++counts.completions;
                }};
    }
    void select(const std::string& text) {
        field.setText(text);
        field.selectAll();
    }
    // The focused element stays, but no longer takes a paste of its selection.
    void makeSelectionNotSettable() {
        auto element = *accessibility.cachedFocusedElement();
        element.isSelectedTextSettable = false;
        accessibility.update(element);
    }
    // Another element of the same role takes the focus.
    void moveFocusToAnotherField() {
        auto element = *accessibility.cachedFocusedElement();
        accessibility.focus(element);
    }
    bool clipboardHoldsUserContents() const {
        return clipboard.contents() == std::vector<PasteboardItem>{userContents};
    }

    const PasteboardItem userContents{
        {fakes::FakeClipboard::htmlType, fakes::FakeClipboard::plainTextType},
        {{fakes::FakeClipboard::plainTextType, "mine"}, {fakes::FakeClipboard::htmlType, "<i>mine</i>"}}};
    const PasteboardItem imageItem{{"image/png"}, {{"image/png", "\x89PNG"}}};

    fakes::ManualScheduler scheduler;
    fakes::FakeClipboard clipboard{&scheduler};
    fakes::FakeAccessibility accessibility;
    fakes::FakeSelectionField field{clipboard, accessibility};
    fakes::FakeWorkspace workspace;
    SwitchablePermission permission;
    RecordingSoundPlayer sounds;
};

} // namespace vextil::testsupport
