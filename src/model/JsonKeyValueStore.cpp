/*
 * Keeps settings in memory and, unless the state is ReadOnly, rewrites the whole JSON file from
 * them after a change. The constructor loads the file once: load() sorts entries into values_,
 * which readers see, and foreign_, raw entries that decodeValue() refuses and serialise() writes
 * back. The typed readers go through object(), which falls back from values_ to registered_. A
 * change runs through set(): memory first, then persist(), then the notification. Where both locks
 * are needed, writeMutex_ is taken before mutex_, and mutex_ is not held during disk work.
 */
#include "model/JsonKeyValueStore.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/stat.h>

#include "core/AtomicFile.h"
#include "core/NotificationCenter.h"
#include "model/Base64.h"

namespace vextil {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr int kFormat = 1;

// JSON has no NaN or infinity and the library would dump them as null, so they travel as strings:
// -INFINITY becomes "-Infinity", which decodeDouble() maps back.
json encodeDouble(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    return d;
}

std::optional<double> decodeDouble(const json& j) {
    // Integers count as numbers too, so {"double": 3} reads as 3.0.
    if (j.is_number()) return j.get<double>();
    if (!j.is_string()) return std::nullopt;
    const auto& s = j.get_ref<const std::string&>();
    if (s == "NaN") return std::nan("");
    if (s == "Infinity") return INFINITY;
    if (s == "-Infinity") return -INFINITY;
    return std::nullopt;
}

// Each value is an object with one member whose name is its type.
json encodeValue(const SettingValue& value) {
    struct Visitor {
        json operator()(bool b) const { return {{"bool", b}}; }
        json operator()(int64_t i) const { return {{"int", i}}; }
        json operator()(double d) const { return {{"double", encodeDouble(d)}}; }
        json operator()(const std::string& s) const { return {{"string", s}}; }
        json operator()(const Bytes& b) const { return {{"bytes", base64::encode(b)}}; }
    };
    return std::visit(Visitor{}, value);
}

// Tag and JSON type must agree: {"int": 3} gives an int64_t, {"int": 3.5} gives nothing. load()
// keeps a refused entry in its raw form.
std::optional<SettingValue> decodeValue(const json& j) {
    if (!j.is_object() || j.size() != 1) return std::nullopt;
    const auto& [tag, v] = *j.items().begin();
    if (tag == "bool" && v.is_boolean()) return SettingValue(v.get<bool>());
    if (tag == "int" && v.is_number_integer()) {
        // The parser holds non-negative integers as unsigned, so 9223372036854775808 passes the
        // type check above and would turn negative in the conversion below.
        if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(INT64_MAX)) return std::nullopt;
        return SettingValue(v.get<int64_t>());
    }
    if (tag == "double")
        if (auto d = decodeDouble(v)) return SettingValue(*d);
    if (tag == "string" && v.is_string()) return SettingValue(v.get<std::string>());
    if (tag == "bytes" && v.is_string())
        if (auto b = base64::decode(v.get_ref<const std::string&>())) return SettingValue(std::move(*b));
    return std::nullopt;
}

} // namespace

JsonKeyValueStore::JsonKeyValueStore(fs::path directory, NotificationCenter* center, std::string fileName)
    : directory_(std::move(directory)), file_(directory_ / fileName), center_(center) {
    load();
}

void JsonKeyValueStore::load() {
    std::error_code ec;
    if (!fs::exists(file_, ec)) {
        // exists() also returns false when the check itself fails, for instance for lack of
        // permission on the folder. Treating that as Fresh would let a later save replace a file
        // that is there.
        state_ = ec ? FileState::ReadOnly : FileState::Fresh;
        return;
    }
    std::ifstream in(file_, std::ios::binary);
    std::stringstream buffer;
    if (in.is_open()) buffer << in.rdbuf();
    if (!in.is_open() || in.bad()) {
        state_ = FileState::ReadOnly;  // unreadable, but it may hold the user's settings
        return;
    }
    json root = json::parse(buffer.str(), nullptr, false);
    // An empty file ends up here as well, because empty text does not parse.
    if (root.is_discarded() || !root.is_object() || !root.contains("values") || !root["values"].is_object() ||
        !root.contains("format") || !root["format"].is_number_integer()) {
        quarantine();
        return;
    }
    if (root["format"].get<int64_t>() != kFormat) {
        state_ = FileState::ReadOnly;  // written by another version: leave it alone
        return;
    }
    for (auto& [key, raw] : root["values"].items()) {
        if (auto value = decodeValue(raw)) values_[key] = std::move(*value);
        else foreign_[key] = raw;
    }
    state_ = FileState::Loaded;
}

// A file that does not parse is kept beside the new one rather than replaced.
void JsonKeyValueStore::quarantine() {
    // Tries the suffixes .corrupt, .corrupt.1 and so on up to .corrupt.99 and skips names already
    // taken, since a rename would replace an earlier kept copy. If no move succeeds, the file
    // stays where it is and the store becomes ReadOnly.
    for (int i = 0; i < 100; ++i) {
        fs::path target = file_;
        target += i == 0 ? ".corrupt" : ".corrupt." + std::to_string(i);
        std::error_code ec;
        if (fs::exists(target, ec) || ec) continue;
        fs::rename(file_, target, ec);
        if (ec) break;
        quarantinePath_ = target;
        std::cout << "Settings file did not parse; kept as " << target.filename().string() << std::endl;
        state_ = FileState::Quarantined;
        return;
    }
    state_ = FileState::ReadOnly;
}

std::optional<SettingValue> JsonKeyValueStore::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    if (auto it = values_.find(key); it != values_.end()) return it->second;
    if (auto it = registered_.find(key); it != registered_.end()) return it->second;
    return std::nullopt;
}

std::optional<Bytes> JsonKeyValueStore::data(const std::string& key) const {
    auto v = object(key);
    // object() returned a copy, so its buffer can be moved out without changing the store.
    if (v)
        if (auto b = std::get_if<Bytes>(&*v)) return std::move(*b);
    return std::nullopt;
}

std::optional<std::string> JsonKeyValueStore::string(const std::string& key) const {
    auto v = object(key);
    if (v)
        if (auto s = std::get_if<std::string>(&*v)) return std::move(*s);
    return std::nullopt;
}

// There is no conversion: a stored integer 1 or string "true" reads as false.
bool JsonKeyValueStore::boolean(const std::string& key) const {
    auto v = object(key);
    if (v)
        if (auto b = std::get_if<bool>(&*v)) return *b;
    return false;
}

bool JsonKeyValueStore::isStored(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return values_.count(key) != 0;
}

void JsonKeyValueStore::set(const std::string& key, std::optional<SettingValue> value) {
    {
        std::lock_guard lock(mutex_);
        if (value) values_[key] = std::move(*value);
        else values_.erase(key);
        // Needed on removal too, or serialise() would write the raw entry back. It also keeps a
        // key from being in both maps.
        foreign_.erase(key);
        ++generation_;
    }
    // mutex_ must be released by now, because persist() locks it again and it is not recursive. In
    // ReadOnly state the change lives in memory only.
    persist();
    if (center_) center_->post(settingsDidChangeNotification);
}

void JsonKeyValueStore::removeObject(const std::string& key) { set(key, std::nullopt); }

void JsonKeyValueStore::registerDefaults(const std::map<std::string, SettingValue>& defaults) {
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, value] : defaults) registered_[key] = value;
    }
    // Nothing is saved, as serialise() ignores registered_, but object() may now answer
    // differently for keys without a stored value.
    if (center_) center_->post(settingsDidChangeNotification);
}

std::string JsonKeyValueStore::serialise() const {
    json values = json::object();
    for (const auto& [key, raw] : foreign_) values[key] = raw;
    for (const auto& [key, value] : values_) values[key] = encodeValue(value);
    json root = {{"format", kFormat}, {"values", std::move(values)}};
    // Invalid UTF-8 in a string cannot be JSON; it is written with U+FFFD.
    return root.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// Writes the newest state; a writer that finds a newer one already on disk skips.
void JsonKeyValueStore::persist() {
    std::lock_guard writeLock(writeMutex_);
    std::string text;
    uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        if (state_ == FileState::ReadOnly) return;
        generation = generation_;
        // Example: two threads make changes 5 and 6 before either writes. The first writer saves
        // generation 6, which holds both changes; the second finds 6 <= 6 and returns.
        if (generation <= writtenGeneration_) return;
        text = serialise();
    }
    // Cleared so that an old code is not reported; a failure that leaves 0 here is shown as EIO.
    errno = 0;
    bool ok = writeAtomically(text);
    int error = errno;
    // After a failure the old number stays, so the next change writes the full state, including
    // what was not saved.
    if (ok) writtenGeneration_ = generation;
    std::lock_guard lock(mutex_);
    // One line when saving starts to fail, not one per change.
    if (!ok && lastWriteOk_) std::cout << "Settings could not be saved: " << std::strerror(error ? error : EIO) << std::endl;
    lastWriteOk_ = ok;
}

bool JsonKeyValueStore::writeAtomically(const std::string& text) {
    std::error_code ec;
    // Repeated at each write, so a folder deleted while the program runs is made again.
    fs::create_directories(directory_, ec);
    if (ec) return false;
    ::chmod(directory_.c_str(), 0700);
    // errno of a failed write stays for the message.
    return AtomicFile::write(file_, text, 0600).ok();
}

// Describes how the file was found at opening: Fresh stays Fresh after the first save.
JsonKeyValueStore::FileState JsonKeyValueStore::fileState() const {
    std::lock_guard lock(mutex_);
    return state_;
}

fs::path JsonKeyValueStore::quarantinePath() const {
    std::lock_guard lock(mutex_);
    return quarantinePath_;
}

// Stays true in ReadOnly state, where persist() returns before any write; check fileState() to
// tell that case apart.
bool JsonKeyValueStore::lastWriteSucceeded() const {
    std::lock_guard lock(mutex_);
    return lastWriteOk_;
}

} // namespace vextil
