/*
 * Plays key strokes into a simulated desktop and reads back the text field, so a test can learn
 * the expected text without a display. Both typing methods build a Rig of their own, so no text or
 * layout carries over from one call to the next. In each, the dictionaries are loaded and a
 * virtual second passes before the first key.
 */
#include "CorrectorReference.h"

#include "core/KeyEvent.h"
#include "fakes/ShippedListsHub.h"

namespace vextil::e2e {

namespace {
constexpr int64_t spaceKey = 49;
// Virtual seconds: a five-letter word with its Space takes 5 * 0.08 + 0.3 = 0.7.
constexpr Seconds betweenKeys{0.08}, afterWord{0.3};
} // namespace

// The text window, as the real program names it.
struct CorrectorReference::Rig : fakes::ShippedListsHub {
    explicit Rig(const std::filesystem::path& resources)
        : ShippedListsHub(resources, "vextil_e2e_textwindow", "Vextil test window") {}
};

CorrectorReference::CorrectorReference(const std::filesystem::path& resourceDir)
    : resourceDir_(resourceDir), keys_(std::make_unique<Rig>(resourceDir)) {}

// Defined here because unique_ptr needs the complete Rig to delete it.
CorrectorReference::~CorrectorReference() = default;

std::optional<KeyStroke> CorrectorReference::keyFor(const std::string& character, bool russian) const {
    auto key = keys_->desktop->keyFor(character, russian);
    if (!key) return std::nullopt;
    return KeyStroke{key->first, key->second};
}

namespace {

void pressKey(fakes::FakeDesktop& desktop, KeyStroke key) {
    if (key.shift) desktop.flagsChanged(EventFlags::Shift);
    desktop.press(key.keyCode, key.shift ? EventFlags::Shift : 0);
    if (key.shift) desktop.flagsChanged(0);
}

} // namespace

std::string CorrectorReference::type(const std::vector<TypedWord>& words) {
    Rig rig(resourceDir_);
    rig.dictionaries->loadDictionaries();
    rig.scheduler.advance(Seconds(1));
    for (const auto& word : words) {
        for (const auto& key : word.keys) {
            pressKey(*rig.desktop, key);
            rig.scheduler.advance(betweenKeys);
        }
        rig.desktop->press(spaceKey);
        rig.scheduler.advance(afterWord);
    }
    return rig.field.text();
}

std::vector<std::string> CorrectorReference::textsAfterEachKey(const TypedWord& word, bool startRussian) {
    Rig rig(resourceDir_);
    rig.dictionaries->loadDictionaries();
    if (startRussian) rig.sources.switchByUser(fakes::FakeInputSources::russian);
    rig.scheduler.advance(Seconds(1));
    std::vector<std::string> texts;
    auto keys = word.keys;
    // The Space counts as a key, so a word of three keys returns four texts.
    keys.push_back({spaceKey, false});
    for (const auto& key : keys) {
        pressKey(*rig.desktop, key);
        // The longer pause follows each key here, giving delayed changes time before the text is
        // read.
        rig.scheduler.advance(afterWord);
        texts.push_back(rig.field.text());
    }
    return texts;
}

} // namespace vextil::e2e
