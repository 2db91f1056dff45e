#include <windows.h>
#include <io.h>

#include <cstdlib>
#include <string>

#include "core/os.hpp"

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

void flush_to_disk(std::FILE* f) { _commit(_fileno(f)); }

std::string error_text(const std::error_code& ec) {
    // Only Win32 codes have a system message; the C runtime's errno texts are ASCII.
    if (ec.category() != std::system_category()) return ec.message();
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(ec.value()), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ' ||
                                message.back() == L'.'))
        message.pop_back();
    if (message.empty()) return "error " + std::to_string(ec.value());
    const int size = WideCharToMultiByte(CP_UTF8, 0, message.data(), static_cast<int>(message.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, message.data(), static_cast<int>(message.size()), out.data(), size, nullptr,
                        nullptr);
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
