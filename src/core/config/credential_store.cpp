#include "core/config/credential_store.hpp"

#include "core/base/error.hpp"

namespace kanvio {

std::string credential_target_name(const std::string& space) { return "Kanvio:" + space; }

void MemoryCredentialStore::write(const std::string& space, const std::string& secret) {
    ++_calls;
    std::lock_guard lock(_mutex);
    if (_refuse_writes || _locked)
        throw Error(ErrorCategory::CredentialStore,
                    "the credential store refused to save the key for " + space);
    _entries[space] = secret;
}

std::optional<std::string> MemoryCredentialStore::read(const std::string& space) {
    ++_calls;
    std::lock_guard lock(_mutex);
    auto it = _entries.find(space);
    if (it == _entries.end()) return std::nullopt;
    if (_locked)
        throw Error(ErrorCategory::KeyUnreadable, "the keyring holding the API key of " + space + " is locked");
    return it->second;
}

void MemoryCredentialStore::remove(const std::string& space) {
    ++_calls;
    std::lock_guard lock(_mutex);
    if (_refuse_removals || (_locked && _entries.count(space) != 0))
        throw Error(ErrorCategory::CredentialStore,
                    "the credential store refused to delete the key for " + space);
    _entries.erase(space);
}

std::vector<std::string> MemoryCredentialStore::list() {
    ++_calls;
    std::lock_guard lock(_mutex);
    std::vector<std::string> spaces;
    for (const auto& [space, secret] : _entries) spaces.push_back(space);
    return spaces;
}

void MemoryCredentialStore::set_refuse_writes(bool refuse) {
    std::lock_guard lock(_mutex);
    _refuse_writes = refuse;
}

void MemoryCredentialStore::set_refuse_removals(bool refuse) {
    std::lock_guard lock(_mutex);
    _refuse_removals = refuse;
}

void MemoryCredentialStore::set_locked(bool locked) {
    std::lock_guard lock(_mutex);
    _locked = locked;
}

} // namespace kanvio
