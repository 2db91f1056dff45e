#pragma once
// API keys live only here: one entry per space, named after the program and the space.
// There is no plaintext fallback: a backend that cannot store a key throws.
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kanvio {

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // All of these throw kanvio::Error (category CredentialStore) when the store refuses
    // or cannot be reached.
    virtual void write(const std::string& space, const std::string& secret) = 0;
    // Nothing when the store holds no entry for the space. An entry that exists but cannot
    // be given (a locked keyring, an unlock prompt dismissed or refused, a service error
    // about that entry) throws Error(KeyUnreadable): never an empty key.
    virtual std::optional<std::string> read(const std::string& space) = 0;
    virtual void remove(const std::string& space) = 0;
    // The spaces of every entry the program holds, readable or not.
    virtual std::vector<std::string> list() = 0;
};

// For unit tests: keeps entries in memory; can be told to refuse writes or removals, or to
// act as a locked keyring. Counts the calls made to it.
class MemoryCredentialStore : public CredentialStore {
public:
    void write(const std::string& space, const std::string& secret) override;
    std::optional<std::string> read(const std::string& space) override;
    void remove(const std::string& space) override;
    std::vector<std::string> list() override;
    void set_refuse_writes(bool refuse);
    void set_refuse_removals(bool refuse);
    // While locked, an entry cannot be read, written or removed; listing still works, as
    // it does on a locked Secret Service collection.
    void set_locked(bool locked);
    // read, write, remove and list calls since construction or reset_calls.
    int calls() const { return _calls.load(); }
    void reset_calls() { _calls = 0; }

private:
    std::mutex _mutex;
    std::map<std::string, std::string> _entries;
    bool _refuse_writes = false;
    bool _refuse_removals = false;
    bool _locked = false;
    std::atomic<int> _calls{0};
};

// The name an entry is stored under, e.g. "Kanvio:acme".
std::string credential_target_name(const std::string& space);

} // namespace kanvio
