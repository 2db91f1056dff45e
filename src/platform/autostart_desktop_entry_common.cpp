#include "platform/autostart_desktop_entry.hpp"

namespace kanvio::platform {

std::string desktop_exec_argument(const std::string& arg) {
    std::string quoted = "\"";
    for (const char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '%') {
            quoted += "%%";
        } else {
            quoted += c;
        }
    }
    quoted += '"';

    // The value is a string first: its own escapes come on top of the quoting.
    std::string value;
    for (const char c : quoted) {
        switch (c) {
        case '\\':
            value += "\\\\";
            break;
        case '\n':
            value += "\\n";
            break;
        case '\t':
            value += "\\t";
            break;
        case '\r':
            value += "\\r";
            break;
        default:
            value += c;
        }
    }
    return value;
}

std::string desktop_entry_text(const std::filesystem::path& target) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Kanvio\n"
           "Exec=" +
           desktop_exec_argument(target.string()) +
           "\n"
           "Terminal=false\n";
}

} // namespace kanvio::platform
