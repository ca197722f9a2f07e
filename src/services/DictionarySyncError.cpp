/*
 * Maps an error's kind to its domain name, with an empty string for values outside the enum.
 */
#include "services/DictionarySyncError.h"

namespace vextil {

std::string DictionarySyncError::domain() const {
    switch (kind) {
    case Kind::Sync: return syncDomain;
    case Kind::Transport: return "HttpClient";
    case Kind::Decoding: return "Decoding";
    }
    return {};
}

} // namespace vextil
