#include "engine/DictionaryManager.h"

namespace vextil {

struct DictionaryManager::State {};

DictionaryManager::DictionaryManager(Dependencies deps) : deps_(std::move(deps)), state_(std::make_unique<State>()) {}
DictionaryManager::~DictionaryManager() = default;
namespace { DictionaryManager* sharedManager = nullptr; }
DictionaryManager* DictionaryManager::shared() { return sharedManager; }
void DictionaryManager::setShared(DictionaryManager* m) { sharedManager = m; }
void DictionaryManager::loadDictionaries() {}
PrefixAnalysis DictionaryManager::analyzePrefix(std::string_view) const { return PrefixAnalysis::TooShort; }
PrefixAnalysis DictionaryManager::analyzeCompleteWord(std::string_view) const { return PrefixAnalysis::TooShort; }
bool DictionaryManager::hasPrefix(std::string_view, KeyboardLayout) const { return false; }
bool DictionaryManager::isCompleteWord(std::string_view, KeyboardLayout) const { return false; }
void DictionaryManager::addUserWord(std::string_view) {}
void DictionaryManager::removeUserWord(std::string_view) {}
std::vector<std::string> DictionaryManager::getUserWords() const { return {}; }
bool DictionaryManager::isUserWord(std::string_view) const { return false; }
void DictionaryManager::reloadDictionaries() {}
void DictionaryManager::reloadUserDictionary() {}
bool DictionaryManager::isLoaded() const { return false; }
bool DictionaryManager::baseListsAvailable() const { return false; }
bool DictionaryManager::isReloading() const { return false; }
void DictionaryManager::setUserDictionary(std::shared_ptr<UserDictionaryProtocol>) {}
std::shared_ptr<UserDictionaryProtocol> DictionaryManager::userDictionary() const { return deps_.userDictionary; }
std::optional<std::filesystem::path> DictionaryManager::dictionaryPath(const std::string&) const { return std::nullopt; }
KeyboardLayout DictionaryManager::detectLanguage(std::string_view) { return KeyboardLayout::EnUS; }
size_t DictionaryManager::staticNodeCount() const { return 0; }
size_t DictionaryManager::staticMemoryBytes() const { return 0; }

} // namespace vextil
