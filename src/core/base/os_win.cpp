#include <io.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/base/os.hpp"

namespace kanvio::os {

std::filesystem::path home_dir() {
    const wchar_t* home = _wgetenv(L"USERPROFILE");
    if (home != nullptr && *home != L'\0') return std::filesystem::path(home);
    return {};
}

std::FILE* open_file(const std::filesystem::path& p, const char* mode) {
    std::wstring wide(mode, mode + std::char_traits<char>::length(mode)); // modes are ASCII
    return _wfopen(p.c_str(), wide.c_str());
}

void flush_to_disk(std::FILE* f) {
    _commit(_fileno(f));
}

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // A program that opened the file without sharing its deletion (scanners, indexers,
    // backup tools) makes the replace fail with one of these until it lets go.
    constexpr int TRIES = 20;
    constexpr auto PAUSE = std::chrono::milliseconds(50);
    DWORD error = ERROR_SUCCESS;
    for (int i = 0; i < TRIES; ++i) {
        if (i > 0) std::this_thread::sleep_for(PAUSE);
        if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return {};
        error = ::GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED && error != ERROR_LOCK_VIOLATION)
            break;
    }
    return std::error_code(static_cast<int>(error), std::system_category());
}

std::string error_text(const std::error_code& ec) {
    // Only Win32 codes have a system message; the C runtime's errno texts are ASCII.
    if (ec.category() != std::system_category()) return ec.message();
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(ec.value()), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.'))
        message.pop_back();
    if (message.empty()) return "error " + std::to_string(ec.value());
    const int size = WideCharToMultiByte(CP_UTF8, 0, message.data(), static_cast<int>(message.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, message.data(), static_cast<int>(message.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

std::tm local_tm(std::time_t t) {
    std::tm out{};
    localtime_s(&out, &t);
    return out;
}

// Looked up at run time: older Windows and some SDKs lack SetThreadDescription.
void set_current_thread_name(const char* name) {
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return;
    const FARPROC proc = ::GetProcAddress(kernel, "SetThreadDescription");
    if (proc == nullptr) return;
    const auto set_description = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(proc));
    std::wstring wide(name, name + std::char_traits<char>::length(name)); // our names are ASCII
    set_description(::GetCurrentThread(), wide.c_str());
}

std::chrono::nanoseconds time_since_boot() {
    // Unlike QueryUnbiasedInterruptTime, the tick count goes on while the machine sleeps.
    return std::chrono::milliseconds(::GetTickCount64());
}

} // namespace kanvio::os
