/*
 * Keeps up to a fixed number of key-value pairs and drops the one unused for longest when a new
 * key exceeds the limit. A linked list holds the pairs in order of use, and a hash index maps each
 * key to its list node, so a lookup moves the node to the front without a search. Both containers
 * change under one mutex and hold the same keys whenever it is free.
 */
#pragma once
#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

namespace vextil {

// A bounded least-recently-used map; every operation is constant time and
// takes the cache's own lock.
template <class Key, class Value, class Hash = std::hash<Key>>
class LRUCache {
public:
    explicit LRUCache(size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

    // A hit becomes the most recent entry.
    std::optional<Value> get(const Key& key) {
        std::lock_guard guard(lock_);
        auto it = index_.find(key);
        if (it == index_.end()) return std::nullopt;
        // splice relinks the node in place, so the iterator kept in the index stays valid.
        order_.splice(order_.begin(), order_, it->second);
        return it->second->second;
    }

    // An absent value removes the key.
    void set(const Key& key, std::optional<Value> value) {
        std::lock_guard guard(lock_);
        if (!value) {
            removeLocked(key);
            return;
        }
        if (auto it = index_.find(key); it != index_.end()) {
            it->second->second = std::move(*value);
            order_.splice(order_.begin(), order_, it->second);
            return;
        }
        order_.emplace_front(key, std::move(*value));
        index_.emplace(key, order_.begin());
        if (index_.size() > capacity_) {
            // The index entry goes first, because its key is read from the node that pop_back
            // destroys.
            index_.erase(order_.back().first);
            order_.pop_back();
        }
    }

    void removeValue(const Key& key) {
        std::lock_guard guard(lock_);
        removeLocked(key);
    }

    void removeAll() {
        std::lock_guard guard(lock_);
        index_.clear();
        order_.clear();
    }

    size_t count() const {
        std::lock_guard guard(lock_);
        return index_.size();
    }

    size_t capacity() const { return capacity_; }

private:
    // The caller must hold lock_, which is not recursive, so set uses this rather than
    // removeValue.
    void removeLocked(const Key& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return;
        order_.erase(it->second);
        index_.erase(it);
    }

    using Order = std::list<std::pair<Key, Value>>;
    size_t capacity_;
    Order order_;  // most recent first
    std::unordered_map<Key, typename Order::iterator, Hash> index_;
    mutable std::mutex lock_;
};

} // namespace vextil
