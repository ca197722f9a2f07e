#include "engine/DictionaryManager.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <malloc.h>
#include <future>
#include <system_error>
#include <iostream>
#include <sstream>

#include "core/Text.h"

namespace vextil {
namespace {

std::atomic<DictionaryManager*> sharedManager{nullptr};

// Lower-cases a line of plain Latin or Cyrillic letters (the shipped lists
// are all such lines) in place, without ICU; false for any other line. Every
// such character keeps its byte length when lower-cased.
bool lowerPlainLettersInPlace(char* line, size_t size) {
    if (size == 0) return false;
    for (size_t i = 0; i < size; ++i) {
        auto b = static_cast<unsigned char>(line[i]);
        if (b < 0x80) {
            if (b >= 'a' && b <= 'z') continue;
            if (b >= 'A' && b <= 'Z') {
                line[i] = static_cast<char>(b + 32);
                continue;
            }
            return false;
        }
        if (i + 1 >= size) return false;
        auto c = static_cast<unsigned char>(line[i + 1]);
        if ((c & 0xC0) != 0x80 || (b != 0xD0 && b != 0xD1)) return false;
        char32_t cp = ((b & 0x1F) << 6) | (c & 0x3F);
        if (cp >= 0x410 && cp <= 0x42F) cp += 0x20;
        else if (cp == 0x401) cp = 0x451;
        else if (!(cp >= 0x430 && cp <= 0x44F) && cp != 0x451) return false;
        line[i] = static_cast<char>(0xC0 | (cp >> 6));
        line[i + 1] = static_cast<char>(0x80 | (cp & 0x3F));
        ++i;
    }
    return true;
}

// The lower-cased words of a list file, as views into its own buffers.
struct WordList {
    // The file, its plain lines lower-cased in place (a vector: a move keeps
    // its bytes where the views point).
    std::vector<char> content;
    std::vector<std::string> others;  // lines that needed the full Unicode path
    std::vector<std::string_view> words;
};

// The words of a list file, or none when it cannot be read. Lines are
// trimmed; only lines made entirely of letters are words.
std::optional<WordList> readWordList(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    WordList list;
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec) return std::nullopt;
    list.content.resize(size);
    in.read(list.content.data(), static_cast<std::streamsize>(size));
    if (in.bad() || static_cast<size_t>(in.gcount()) != size) return std::nullopt;
    std::string_view all = text::stripBOM(std::string_view(list.content.data(), list.content.size()));
    char* data = list.content.data() + (list.content.size() - all.size());
    const char* end = list.content.data() + list.content.size();
    list.words.reserve(static_cast<size_t>(std::count(all.begin(), all.end(), '\n')) + 1);
    for (char* line = data; line < end;) {
        char* stop = line;
        while (stop < end && *stop != '\n' && *stop != '\r') ++stop;
        const auto length = static_cast<size_t>(stop - line);
        if (lowerPlainLettersInPlace(line, length)) {
            list.words.emplace_back(line, length);
        } else if (length) {
            std::string trimmed = text::trim(std::string_view(line, length));
            if (!trimmed.empty() && text::isAllLetters(trimmed)) list.others.push_back(text::toLower(text::nfc(trimmed)));
        }
        line = stop + 1;
    }
    // Views into `others` only now that it no longer grows.
    for (const auto& w : list.others) list.words.emplace_back(w);
    return list;
}

// Runs the work on a thread of its own, or here when none can be started.
template <class Work>
auto runAside(Work work) {
    try {
        return std::async(std::launch::async, work);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, work);
    }
}

} // namespace

struct DictionaryManager::State {
    std::optional<StaticTrie> enStaticTrie, ruStaticTrie;
    std::unique_ptr<TrieNode> enUserTrie = std::make_unique<TrieNode>();
    std::unique_ptr<TrieNode> ruUserTrie = std::make_unique<TrieNode>();
    bool isLoaded = false;
    bool baseListsOk = false;
    std::set<std::string> userWords;
    // Snapshots holding the base lists only; kept once both lists loaded.
    std::optional<BloomFilter> baseEnBloomFilter, baseRuBloomFilter;
    BloomFilter enBloomFilter{englishExpectedCount, falsePositiveRate};
    BloomFilter ruBloomFilter{russianExpectedCount, falsePositiveRate};
    // User reload sequencing.
    bool isReloading = false;
    bool reloadPending = false;
    // Bumped by every change of the user words in memory, so a reload that
    // read the file before the change knows its words are stale.
    uint64_t generation = 0;
};

DictionaryManager::DictionaryManager(Dependencies deps)
    : deps_(std::move(deps)), state_(std::make_unique<State>()), alive_(std::make_shared<int>(0)) {}

DictionaryManager::~DictionaryManager() {
    DictionaryManager* self = this;
    sharedManager.compare_exchange_strong(self, nullptr);
}

DictionaryManager* DictionaryManager::shared() { return sharedManager.load(); }
void DictionaryManager::setShared(DictionaryManager* manager) { sharedManager.store(manager); }

std::optional<std::filesystem::path> DictionaryManager::dictionaryPath(const std::string& name) const {
    std::error_code ec;
    for (const auto& dir : deps_.resourceDirs)
        for (auto candidate : {dir / (name + ".txt"), dir / "Dictionaries" / (name + ".txt")})
            if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    return std::nullopt;
}

KeyboardLayout DictionaryManager::detectLanguage(std::string_view word) {
    for (const auto& ch : text::characters(text::toLower(word))) {
        char32_t cp = text::firstCodePoint(ch);
        if (cp >= U'a' && cp <= U'z') return KeyboardLayout::EnUS;
        if (cp >= 0x430 && cp <= 0x45F) return KeyboardLayout::RuRU;
    }
    return KeyboardLayout::EnUS;
}

void DictionaryManager::insertUserWordLocked(const std::string& word, KeyboardLayout layout) {
    State& s = *state_;
    if (layout == KeyboardLayout::RuRU) {
        s.ruUserTrie->insert(word);
        s.ruBloomFilter.insert(text::toLower(word));
    } else {
        s.enUserTrie->insert(word);
        s.enBloomFilter.insert(text::toLower(word));
    }
}

// Fresh user tries and filters holding the base lists plus these words.
void DictionaryManager::applyUserWordsLocked(const std::vector<std::string>& words, bool testStaticTries) {
    State& s = *state_;
    s.userWords = std::set<std::string>(words.begin(), words.end());
    s.enUserTrie = std::make_unique<TrieNode>();
    s.ruUserTrie = std::make_unique<TrieNode>();
    if (s.baseEnBloomFilter && s.baseRuBloomFilter) {
        s.enBloomFilter = s.baseEnBloomFilter->copy();
        s.ruBloomFilter = s.baseRuBloomFilter->copy();
    }
    for (const auto& word : s.userWords) {
        const std::string lowered = text::toLower(word);
        bool inEn = false, inRu = false;
        if (testStaticTries) {
            inEn = s.enStaticTrie && s.enStaticTrie->contains(lowered);
            inRu = s.ruStaticTrie && s.ruStaticTrie->contains(lowered);
        }
        if (inEn) insertUserWordLocked(lowered, KeyboardLayout::EnUS);
        if (inRu) insertUserWordLocked(lowered, KeyboardLayout::RuRU);
        if (!inEn && !inRu) insertUserWordLocked(lowered, detectLanguage(lowered));
    }
}

bool DictionaryManager::loadLocked() {
    State& s = *state_;
    const bool cached = s.enStaticTrie && s.ruStaticTrie && s.baseEnBloomFilter && s.baseRuBloomFilter;
    if (!cached) {
        s.enBloomFilter = BloomFilter(englishExpectedCount, falsePositiveRate);
        s.ruBloomFilter = BloomFilter(russianExpectedCount, falsePositiveRate);
        bool allLoaded = true;
        std::optional<WordList> lists[2];
        for (auto layout : {KeyboardLayout::EnUS, KeyboardLayout::RuRU}) {
            const bool russian = layout == KeyboardLayout::RuRU;
            auto path = dictionaryPath(russian ? "ru" : "en");
            auto& words = lists[russian ? 1 : 0];
            words = path ? readWordList(*path) : std::nullopt;
            // A list without a word is as good as none: with only the other
            // language present, every word of this one would be "corrected".
            if (words && words->words.empty()) words.reset();
            if (!words) {
                allLoaded = false;
                std::ostream& out = deps_.diagnostics ? *deps_.diagnostics : std::cout;
                out << "Word list " << (russian ? "ru" : "en")
                    << ".txt is missing, unreadable or empty; no word is corrected" << std::endl;
            }
        }
        // The two tries and the two filters are independent: built side by
        // side, the load takes about as long as the largest of them.
        static const std::vector<std::string_view> noWords;
        auto wordsOf = [&](int i) -> const std::vector<std::string_view>& { return lists[i] ? lists[i]->words : noWords; };
        auto fill = [](BloomFilter& filter, const std::vector<std::string_view>& words) {
            for (auto w : words) filter.insert(w);
        };
        // The filter goes by the list's language, not by its file name.
        auto enTrie = runAside([&] { return StaticTrie::fromWordViews(wordsOf(0)); });
        auto ruTrie = runAside([&] { return StaticTrie::fromWordViews(wordsOf(1)); });
        auto ruFilter = runAside([&] { fill(s.ruBloomFilter, wordsOf(1)); });
        fill(s.enBloomFilter, wordsOf(0));
        ruFilter.get();
        s.enStaticTrie = enTrie.get();
        s.ruStaticTrie = ruTrie.get();
        s.baseListsOk = allLoaded;
        lists[0].reset();
        lists[1].reset();
        // The load's buffers were several times the tries; give their pages
        // back rather than keep them in the allocator for the process's life.
        ::malloc_trim(0);
        // Snapshots only of a complete load, so a failed list is retried.
        if (allLoaded) {
            s.baseEnBloomFilter = s.enBloomFilter.copy();
            s.baseRuBloomFilter = s.ruBloomFilter.copy();
        } else {
            s.baseEnBloomFilter.reset();
            s.baseRuBloomFilter.reset();
        }
    }
    auto store = deps_.userDictionary;
    applyUserWordsLocked(store ? store->loadWords() : std::vector<std::string>{}, true);
    ++s.generation;
    s.isLoaded = true;
    return s.baseListsOk;
}

void DictionaryManager::announceReload() {
    NotificationCenter* center = deps_.center;
    if (!center) return;
    if (!deps_.scheduler || deps_.scheduler->isMainThread()) center->post(dictionariesDidReloadNotification);
    else deps_.scheduler->postMain([center] { center->post(dictionariesDidReloadNotification); });
}

void DictionaryManager::loadDictionaries() {
    {
        std::lock_guard lock(lock_);
        loadLocked();
    }
    announceReload();
}

void DictionaryManager::reloadDictionaries() {
    {
        std::lock_guard lock(lock_);
        state_->isLoaded = false;
        loadLocked();  // bumps the generation: a user reload in flight starts over
    }
    announceReload();
    announceReload();
}

PrefixAnalysis DictionaryManager::analyze(std::string_view text, bool prefixMode) const {
    const State& s = *state_;
    if (!s.isLoaded || !s.baseListsOk) return PrefixAnalysis::TooShort;
    if (text::characterCount(text) < (prefixMode ? 3u : 1u)) return PrefixAnalysis::TooShort;
    // A leading apostrophe or hyphen ("'cause", "-то") picks no language:
    // the first letter after it does, as it did when the user word was
    // stored. A character outside the alphabet fails every trie walk; only
    // the alphabet's own letters pick one language.
    uint8_t firstSlot = TrieAlphabet::outside;
    TrieAlphabet::walk(text, [&](uint8_t slot) {
        firstSlot = slot;
        return slot == TrieAlphabet::apostrophe || slot == TrieAlphabet::hyphen;
    });
    if (firstSlot == TrieAlphabet::apostrophe || firstSlot == TrieAlphabet::hyphen) firstSlot = TrieAlphabet::outside;
    const bool testEn = firstSlot == TrieAlphabet::outside || firstSlot < 26;
    const bool testRu = firstSlot == TrieAlphabet::outside || firstSlot >= 32;
    bool inEn = false, inRu = false;
    if (prefixMode) {
        inEn = testEn && (s.enStaticTrie->hasPrefix(text) || s.enUserTrie->hasPrefix(text));
        inRu = testRu && (s.ruStaticTrie->hasPrefix(text) || s.ruUserTrie->hasPrefix(text));
    } else {
        const std::string w = text::toLower(text);
        inEn = testEn && s.enBloomFilter.mightContain(w) && (s.enStaticTrie->contains(w) || s.enUserTrie->contains(w));
        inRu = testRu && s.ruBloomFilter.mightContain(w) && (s.ruStaticTrie->contains(w) || s.ruUserTrie->contains(w));
    }
    if (inEn && inRu) return PrefixAnalysis::Ambiguous;
    if (inEn) return PrefixAnalysis::OnlyEnglish;
    if (inRu) return PrefixAnalysis::OnlyRussian;
    return PrefixAnalysis::None;
}

PrefixAnalysis DictionaryManager::analyzePrefix(std::string_view text) const {
    std::lock_guard lock(lock_);
    return analyze(text, true);
}

PrefixAnalysis DictionaryManager::analyzeCompleteWord(std::string_view text) const {
    std::lock_guard lock(lock_);
    return analyze(text, false);
}

bool DictionaryManager::hasPrefix(std::string_view text, KeyboardLayout layout) const {
    std::lock_guard lock(lock_);
    const State& s = *state_;
    if (!s.isLoaded || !s.baseListsOk || text::characterCount(text) < 2) return false;
    if (layout == KeyboardLayout::RuRU) return s.ruStaticTrie->hasPrefix(text) || s.ruUserTrie->hasPrefix(text);
    return s.enStaticTrie->hasPrefix(text) || s.enUserTrie->hasPrefix(text);
}

bool DictionaryManager::isCompleteWord(std::string_view text, KeyboardLayout layout) const {
    std::lock_guard lock(lock_);
    const State& s = *state_;
    if (!s.isLoaded || !s.baseListsOk || text.empty()) return false;
    if (layout == KeyboardLayout::RuRU) return s.ruStaticTrie->contains(text) || s.ruUserTrie->contains(text);
    return s.enStaticTrie->contains(text) || s.enUserTrie->contains(text);
}

void DictionaryManager::addUserWord(std::string_view word) {
    std::lock_guard lock(lock_);
    State& s = *state_;
    auto store = deps_.userDictionary;
    if (!s.isLoaded || !store) return;
    const std::string n = store->normalize(word);
    if (!store->isValid(n) || s.userWords.count(n)) return;
    // Memory follows the file: a word the file did not take is not kept.
    if (!store->addWord(n).ok()) return;
    s.userWords.insert(n);
    insertUserWordLocked(n, detectLanguage(n));
    ++s.generation;
}

void DictionaryManager::removeUserWord(std::string_view word) {
    {
        std::lock_guard lock(lock_);
        State& s = *state_;
        auto store = deps_.userDictionary;
        if (!store) return;
        const std::string n = store->normalize(word);
        if (!s.userWords.count(n)) return;
        if (!store->removeWord(n).ok()) return;
        s.userWords.erase(n);
        ++s.generation;
    }
    // A trie cannot forget a word: rebuild the user side on the main thread.
    std::weak_ptr<int> alive = alive_;
    deps_.scheduler->postMain([this, alive] {
        if (alive.lock()) reloadUserDictionary();
    });
}

std::vector<std::string> DictionaryManager::getUserWords() const {
    std::lock_guard lock(lock_);
    return {state_->userWords.begin(), state_->userWords.end()};
}

bool DictionaryManager::isUserWord(std::string_view word) const {
    std::lock_guard lock(lock_);
    auto store = deps_.userDictionary;
    if (!store) return false;
    return state_->userWords.count(store->normalize(word)) != 0;
}

void DictionaryManager::reloadUserDictionary() {
    {
        std::lock_guard lock(lock_);
        State& s = *state_;
        if (!s.isLoaded) return;
        if (s.isReloading) {
            // Not dropped: runs once more when the current one ends.
            s.reloadPending = true;
            return;
        }
        s.isReloading = true;
    }
    startUserReload();
}

void DictionaryManager::startUserReload() {
    uint64_t generation;
    std::shared_ptr<UserDictionaryProtocol> store;
    {
        std::lock_guard lock(lock_);
        generation = state_->generation;
        store = deps_.userDictionary;
    }
    std::weak_ptr<int> alive = alive_;
    Scheduler* scheduler = deps_.scheduler;
    scheduler->postBackground(Priority::UserInitiated, [this, alive, store, generation, scheduler] {
        auto words = store ? store->loadWords() : std::vector<std::string>{};
        scheduler->postMain([this, alive, words = std::move(words), generation]() mutable {
            if (alive.lock()) finishUserReload(std::move(words), generation);
        });
    });
}

void DictionaryManager::finishUserReload(std::vector<std::string> words, uint64_t generation) {
    bool again = false;
    {
        std::lock_guard lock(lock_);
        State& s = *state_;
        if (generation != s.generation) {
            // The words changed while the file was read: read it again
            // rather than swap in a list that lost or resurrects a word.
            again = true;
        } else {
            applyUserWordsLocked(words, true);
            ++s.generation;
            s.isReloading = false;
        }
    }
    if (again) {
        startUserReload();
        return;
    }
    announceReload();
    bool pending;
    {
        std::lock_guard lock(lock_);
        pending = std::exchange(state_->reloadPending, false);
    }
    if (pending) reloadUserDictionary();
}

bool DictionaryManager::isLoaded() const {
    std::lock_guard lock(lock_);
    return state_->isLoaded;
}

bool DictionaryManager::baseListsAvailable() const {
    std::lock_guard lock(lock_);
    return state_->baseListsOk;
}

bool DictionaryManager::isReloading() const {
    std::lock_guard lock(lock_);
    return state_->isReloading;
}

void DictionaryManager::setUserDictionary(std::shared_ptr<UserDictionaryProtocol> store) {
    std::lock_guard lock(lock_);
    deps_.userDictionary = std::move(store);
}

std::shared_ptr<UserDictionaryProtocol> DictionaryManager::userDictionary() const {
    std::lock_guard lock(lock_);
    return deps_.userDictionary;
}

size_t DictionaryManager::staticNodeCount() const {
    std::lock_guard lock(lock_);
    const State& s = *state_;
    return (s.enStaticTrie ? s.enStaticTrie->nodeCount() : 0) + (s.ruStaticTrie ? s.ruStaticTrie->nodeCount() : 0);
}

size_t DictionaryManager::staticMemoryBytes() const {
    std::lock_guard lock(lock_);
    const State& s = *state_;
    return (s.enStaticTrie ? s.enStaticTrie->estimatedMemoryBytes() : 0) +
           (s.ruStaticTrie ? s.ruStaticTrie->estimatedMemoryBytes() : 0);
}

} // namespace vextil
