#pragma once
// API keys live only here: one entry per space, named after the program and the space.
// There is no plaintext fallback: a backend that cannot store a key throws.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kanvio {

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // All of these throw kanvio::Error (category CredentialStore) when the store refuses.
    virtual void write(const std::string& space, const std::string& secret) = 0;
    virtual std::optional<std::string> read(const std::string& space) = 0;
    virtual void remove(const std::string& space) = 0;
    // The spaces of every entry the program holds.
    virtual std::vector<std::string> list() = 0;
};

// For unit tests: keeps entries in memory; can be told to refuse writes or removals.
class MemoryCredentialStore : public CredentialStore {
public:
    void write(const std::string& space, const std::string& secret) override;
    std::optional<std::string> read(const std::string& space) override;
    void remove(const std::string& space) override;
    std::vector<std::string> list() override;
    void set_refuse_writes(bool refuse);
    void set_refuse_removals(bool refuse);

private:
    std::mutex _mutex;
    std::map<std::string, std::string> _entries;
    bool _refuse_writes = false;
    bool _refuse_removals = false;
};

// The name an entry is stored under, e.g. "Kanvio:acme".
std::string credential_target_name(const std::string& space);

} // namespace kanvio
