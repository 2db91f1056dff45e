#pragma once
// The few operating-system calls the core needs, one source per OS (os_linux.cpp, os_win.cpp).
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

namespace kanvio::os {

// The user's home folder (HOME, or USERPROFILE on Windows, read at every call); empty when unknown.
std::filesystem::path home_dir();
// Opens a file as std::fopen does, by its path (UTF-16 on Windows, so any name works).
std::FILE* open_file(const std::filesystem::path& p, const char* mode);
// Pushes what was written to `f` down to the disk.
void flush_to_disk(std::FILE* f);
// Puts `from` in the place of `to` in one step (rename over it). Windows: a virus scanner or
// the search indexer may hold `to` open for a moment; the replace is tried again for about a
// second before it fails. Empty on success.
std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to);
// Local calendar time of `t`, thread-safe.
std::tm local_tm(std::time_t t);
// The text of an operating-system error, always UTF-8 (Windows gives its own messages in the
// user's language, which the ANSI code page may not hold).
std::string error_text(const std::error_code& ec);
// Names the calling thread; nothing where the platform has no thread names.
void set_current_thread_name(const char* name);
// Time since the machine started, counting the time it slept (Linux CLOCK_BOOTTIME, Windows
// GetTickCount64): a wait measured on it is not stretched by a suspend.
std::chrono::nanoseconds time_since_boot();

} // namespace kanvio::os
