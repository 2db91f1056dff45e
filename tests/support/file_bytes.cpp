// Whole files as bytes, for the tests of every system (declared in temp_home.hpp).
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/base/path_text.hpp"
#include "support/temp_home.hpp"

namespace kanvio::test {

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + utf8_text(p));
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + utf8_text(p));
}

std::string text_of(const std::filesystem::path& p) {
    return std::filesystem::exists(p) ? read_file(p) : std::string();
}

std::vector<std::string> lines_of(const std::filesystem::path& p) {
    std::vector<std::string> out;
    const std::string text = text_of(p);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    return out;
}

} // namespace kanvio::test
