// API keys in the Windows Credential Manager: generic credentials named "Kanvio:<space>",
// the key as the credential blob (UTF-8 bytes).
#include <windows.h>
#include <wincred.h>

#include <string>

#include "core/base/error.hpp"
#include "platform/system_credential_store.hpp"

namespace kanvio::platform {

namespace {

std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(const wchar_t* w) {
    if (w == nullptr || *w == L'\0') return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

const std::string PREFIX = "Kanvio:";

[[noreturn]] void fail(const std::string& what, ErrorCategory category = ErrorCategory::CredentialStore) {
    throw Error(category, what + " (error " + std::to_string(GetLastError()) + ")");
}

class CredentialManagerStore : public CredentialStore {
public:
    void write(const std::string& space, const std::string& secret) override {
        std::wstring target = widen(credential_target_name(space));
        CREDENTIALW cred{};
        cred.Type = CRED_TYPE_GENERIC;
        cred.TargetName = target.data();
        cred.CredentialBlobSize = static_cast<DWORD>(secret.size());
        cred.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(secret.data()));
        cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
        std::wstring user = widen(space);
        cred.UserName = user.data();
        if (!CredWriteW(&cred, 0)) fail("cannot save the API key of " + space);
    }

    std::optional<std::string> read(const std::string& space) override {
        PCREDENTIALW cred = nullptr;
        std::wstring target = widen(credential_target_name(space));
        if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &cred)) {
            if (GetLastError() == ERROR_NOT_FOUND) return std::nullopt;
            fail("cannot read the API key of " + space, ErrorCategory::KeyUnreadable); // the entry exists
        }
        std::string value(reinterpret_cast<const char*>(cred->CredentialBlob), cred->CredentialBlobSize);
        CredFree(cred);
        return value;
    }

    void remove(const std::string& space) override {
        std::wstring target = widen(credential_target_name(space));
        if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0) && GetLastError() != ERROR_NOT_FOUND)
            fail("cannot delete the API key of " + space);
    }

    std::vector<std::string> list() override {
        DWORD count = 0;
        PCREDENTIALW* creds = nullptr;
        std::vector<std::string> spaces;
        std::wstring filter = widen(PREFIX) + L"*";
        if (!CredEnumerateW(filter.c_str(), 0, &count, &creds)) {
            if (GetLastError() == ERROR_NOT_FOUND) return spaces;
            fail("cannot list the stored API keys");
        }
        for (DWORD i = 0; i < count; ++i) {
            std::string name = narrow(creds[i]->TargetName);
            if (name.rfind(PREFIX, 0) == 0) spaces.push_back(name.substr(PREFIX.size()));
        }
        CredFree(creds);
        return spaces;
    }
};

} // namespace

// The Credential Manager has no lock of its own to prompt for.
void set_unlock_prompt(UnlockPrompt) {}

std::shared_ptr<CredentialStore> make_system_credential_store() {
    return std::make_shared<CredentialManagerStore>();
}

} // namespace kanvio::platform
