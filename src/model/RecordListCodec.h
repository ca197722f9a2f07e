#pragma once
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/KeyValueStoreProtocol.h"

namespace vextil {

// The stored lists of records (a JSON array under one settings key), decoded
// record by record: one bad record costs only itself, not the whole list.
template <class Record>
struct DecodedRecordList {
    std::vector<Record> records;          // the good records, in stored order
    std::vector<nlohmann::json> rejected; // elements that did not decode, as stored
    bool isList = false;                  // the bytes held a JSON array at all

    bool complete() const { return isList && rejected.empty(); }
};

// Bytes under a record list's key that hold no list at all (another
// version's format, a damaged settings file) are kept under this key before
// a list is first written over them.
inline std::string unreadableListKey(const std::string& key) { return key + ".unreadable"; }

// Deeper than any record list nests: the JSON library copies and writes a
// value recursively, so a deeper one kept among the records would overflow
// the stack at the next save.
inline constexpr int maxRecordListNesting = 64;

inline bool nestsDeeperThan(const Bytes& bytes, int limit) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (unsigned char c : bytes) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// Record needs static std::optional<Record> fromJson(const nlohmann::json&).
// Bytes nested too deeply read as no list at all (kept aside as they are).
template <class Record>
DecodedRecordList<Record> decodeRecordList(const Bytes& bytes) {
    DecodedRecordList<Record> out;
    if (nestsDeeperThan(bytes, maxRecordListNesting)) return out;
    auto root = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (root.is_discarded() || !root.is_array()) return out;
    out.isList = true;
    out.records.reserve(root.size());
    for (auto& element : root) {
        if (auto record = Record::fromJson(element)) out.records.push_back(std::move(*record));
        else out.rejected.push_back(std::move(element));
    }
    return out;
}

// Record needs nlohmann::json toJson() const. Compact output; invalid UTF-8 in
// a field is written as U+FFFD rather than failing the whole list. `kept`
// (elements that did not decode, as stored) follow the records unchanged.
template <class Record>
Bytes encodeRecordList(const std::vector<Record>& records, const std::vector<nlohmann::json>& kept = {}) {
    auto array = nlohmann::json::array();
    for (const auto& record : records) array.push_back(record.toJson());
    for (const auto& element : kept) array.push_back(element);
    std::string text = array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return Bytes(text.begin(), text.end());
}

} // namespace vextil
