/*
 * Wraps a two-slot variant in which the slot index, not the type, tells success from failure.
 */
#pragma once
#include <string>
#include <utility>
#include <variant>

namespace vextil {

// A value or an error: failures are values, never exceptions across layers.
template <class T, class E = std::string>
class Result {
public:
    // Choosing the slot by index keeps the two apart even when T and E are the same type.
    static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
    static Result failure(E error) { return Result(std::in_place_index<1>, std::move(error)); }

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }
    // Reading the wrong side throws std::bad_variant_access, so test ok() first.
    const T& value() const { return std::get<0>(data_); }
    T& value() { return std::get<0>(data_); }
    const E& error() const { return std::get<1>(data_); }

private:
    template <std::size_t I, class V>
    Result(std::in_place_index_t<I> idx, V&& v) : data_(idx, std::forward<V>(v)) {}
    std::variant<T, E> data_;
};

// Stands in for void, which a variant cannot hold.
struct Unit {};
template <class E = std::string>
using Status = Result<Unit, E>;

} // namespace vextil
