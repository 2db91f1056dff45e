#pragma once
// Points HOME at a fresh temporary folder for the life of the object and installs an
// in-memory credential store, so a test never touches the real user's files or keys.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/config/credential_store.hpp"

namespace kanvio::test {

class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return _path; }
    std::filesystem::path config_dir() const { return _path / ".kanvio"; }
    MemoryCredentialStore& keys() { return *_keys; }

private:
    std::filesystem::path _path;
    std::string _old_home;
    bool _had_home = false;
    std::shared_ptr<MemoryCredentialStore> _keys;
};

// Reads a whole file as bytes.
std::string read_file(const std::filesystem::path& p);
// Writes bytes to a file, creating its folder.
void write_file(const std::filesystem::path& p, const std::string& bytes);
// A whole file as bytes, or nothing while there is no such file (a log not written yet).
std::string text_of(const std::filesystem::path& p);
// A file's whole lines, without their ends (a line still being written is not one yet);
// none while there is no such file.
std::vector<std::string> lines_of(const std::filesystem::path& p);

} // namespace kanvio::test
