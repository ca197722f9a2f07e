#include "engine/UserDictionary.h"

namespace vextil {

UserDictionary::UserDictionary(KeyValueStoreProtocol& store, const Clock& clock, std::filesystem::path path,
                               Options options)
    : store_(store), clock_(clock), path_(std::move(path)), options_(std::move(options)) {}
std::filesystem::path UserDictionary::defaultPath(const Paths& paths) {
    auto dir = paths.dataDir();
    return dir.empty() ? std::filesystem::path() : dir / "user.txt";
}
std::vector<std::string> UserDictionary::loadWords() const { return {}; }
Result<std::vector<std::string>> UserDictionary::readWords() const { return Result<std::vector<std::string>>::success({}); }
Status<> UserDictionary::saveWords(const std::vector<std::string>&) { return Status<>::failure("not yet"); }
Status<> UserDictionary::addWord(std::string_view) { return Status<>::failure("not yet"); }
Status<> UserDictionary::removeWord(std::string_view) { return Status<>::failure("not yet"); }
int64_t UserDictionary::localTimestamp() const { return 0; }
std::string UserDictionary::currentHash() const { return {}; }
void UserDictionary::applyServerWords(std::vector<std::string>, int64_t, Completion) {}
std::string UserDictionary::normalized(std::string_view w) { return std::string(w); }
bool UserDictionary::valid(std::string_view) { return false; }
std::vector<std::string> UserDictionary::normalizedLines(std::string_view) { return {}; }
std::vector<std::string> UserDictionary::wordLines(const std::vector<std::string>& l) { return l; }
std::string UserDictionary::hash(std::vector<std::string>) { return {}; }
std::string UserDictionary::fileContent(std::vector<std::string>) { return {}; }

} // namespace vextil
