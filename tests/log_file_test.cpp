// The log file: what it keeps, its rotation, and that no API key reaches it, also through a
// real pass whose errors quote addresses the key was put into.
#include <algorithm>
#include <filesystem>
#include <cstdint>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/base/log.hpp"
#include "core/service/http_client.hpp"
#include "support/poller_pass_fixture.hpp"
#include "support/temp_home.hpp"

namespace kanvio {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

log::FileOptions options(const fs::path& path, std::uint64_t max_bytes = 1024 * 1024,
                         std::optional<bool> info = std::nullopt) {
    log::FileOptions o;
    o.path = path;
    o.max_bytes = max_bytes;
    o.info = info;
    return o;
}

std::vector<std::string> file_lines(const fs::path& p) {
    std::vector<std::string> out;
    std::ifstream in(p, std::ios::binary);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Each test opens the file it wants and closes it at the end, so nothing leaks into the next.
class LogFile : public ::testing::Test {
protected:
    // The file is what is tested; the standard error stream is spared thousands of lines.
    void SetUp() override { log::set_sink([](std::string_view, log::Level, std::string_view) {}); }
    void TearDown() override {
        log::set_file({});
        log::set_sink({});
    }
    test::TempHome home;
    fs::path file = log::default_file();
};

TEST_F(LogFile, LivesInThePerUserFolder) {
    EXPECT_EQ(file, home.config_dir() / "kanvio.log");
}

struct LevelCase {
    bool info;
    std::vector<std::string> kept;
};

TEST_F(LogFile, KeepsWarningsAndErrorsAlwaysAndInfoOnlyWhenAsked) {
    for (const LevelCase& c : {LevelCase{false, {"W poller: slow", "E poller: failed"}},
                               LevelCase{true, {"I http: GET", "W poller: slow", "E poller: failed"}}}) {
        fs::remove(file);
        log::set_file(options(file, 1024 * 1024, c.info));
        log::Channel("http").info("GET");
        log::Channel("poller").warning("slow");
        log::Channel("poller").error("failed");
        const auto lines = file_lines(file);
        ASSERT_EQ(lines.size(), c.kept.size()) << "info " << c.info;
        const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} .*)");
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_TRUE(std::regex_match(lines[i], stamp)) << lines[i];
            EXPECT_EQ(lines[i].substr(24), c.kept[i]);
        }
    }
}

TEST_F(LogFile, RotatesAtOneMebibyteKeepingOneOlderFile) {
    log::set_file(options(file));
    const std::string filler(1000, 'x');
    // Two and a half limits' worth: two rotations.
    for (int i = 0; i < 2600; ++i)
        log::Channel("poller").error("line " + std::to_string(i) + " " + filler);
    const fs::path older = fs::path(file) += ".1";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(home.config_dir()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"kanvio.log", "kanvio.log.1"}));
    EXPECT_LE(fs::file_size(file), 1024u * 1024u);
    EXPECT_LE(fs::file_size(older), 1024u * 1024u);
    EXPECT_GT(fs::file_size(older), 1024u * 1024u - 1100u); // full up to the last line that fit

    // The newest line ends the current file; the older file ends where the current one begins.
    const auto current = file_lines(file);
    const auto previous = file_lines(older);
    EXPECT_THAT(current.back(), HasSubstr("line 2599 "));
    const auto number = [](const std::string& line) {
        const auto at = line.find("line ") + 5;
        return std::stoi(line.substr(at, line.find(' ', at) - at));
    };
    EXPECT_EQ(number(previous.back()) + 1, number(current.front()));
    EXPECT_EQ(number(previous.front()) + static_cast<int>(previous.size()), number(current.front()));
}

TEST_F(LogFile, ANewRunAppendsAndCountsWhatTheLastOneLeft) {
    log::set_file(options(file, 300));
    for (int i = 0; i < 3; ++i)
        log::Channel("poller").error("first run " + std::to_string(i) + std::string(50, '.'));
    // The program starts again: the same file, with its size counted towards the limit.
    log::set_file(options(file, 300));
    log::Channel("poller").error("second run" + std::string(50, '.'));
    log::Channel("poller").error("second run again" + std::string(50, '.'));
    const auto current = file_lines(file);
    const auto previous = file_lines(fs::path(file) += ".1");
    ASSERT_FALSE(previous.empty());
    EXPECT_THAT(previous.front(), HasSubstr("first run 0"));
    EXPECT_THAT(current.back(), HasSubstr("second run again"));
    EXPECT_LE(fs::file_size(file), 300u);
}

TEST_F(LogFile, AFileThatCannotBeWrittenCostsItsLinesOnly) {
    // The folder's place is taken by a regular file: nothing can be created under it.
    test::write_file(home.path() / "blocked", "x");
    log::set_file(options(home.path() / "blocked" / "kanvio.log"));
    log::Channel("poller").error("lost");
    EXPECT_FALSE(fs::exists(home.path() / "blocked" / "kanvio.log"));
    // Pointing it somewhere writable again works at once.
    log::set_file(options(file));
    log::Channel("poller").error("kept");
    EXPECT_THAT(file_lines(file), Contains(HasSubstr("E poller: kept")));
}

// A real pass with a sentinel key, every line of it kept: the key stays out of the file also
// where a redirect put it into the address that a status error quotes.
using LogFilePass = test::pass::PollPassFixture;
TEST_F(LogFilePass, NoApiKeyEverReachesTheFile) {
    const fs::path file = log::default_file();
    log::set_file(options(file, 1024 * 1024, true));
    serve(test::pass::scenario({test::pass::issue(101, 10, "PA-1", "now-1h", {test::pass::comment(501, "now-30m")}),
                                test::pass::issue(111, 11, "PB-1", "now-1h")}));
    add_project("PA", 10);
    add_project("PB", 11);
    // PA's list is sent on to an address holding the key, which the service does not know.
    fake::Fault redirect;
    redirect.times = 1;
    // (with the key in its query too, so the answer is a 404 and the pass goes on to PB).
    redirect.redirect_to = std::string("/api/v2/space/") + test::pass::KEY + "/missing?apiKey=" + test::pass::KEY;
    fake->set_fault("/api/v2/issues", redirect);
    // PB's issue has comments that cannot be fetched.
    fake::Fault unavailable;
    unavailable.status = 503;
    fake->set_fault("/api/v2/issues/111/comments", unavailable);
    pass();
    log::set_file({});

    const auto lines = file_lines(file);
    ASSERT_FALSE(lines.empty());
    // The pass's lines are there, the errors with what the service answered...
    EXPECT_THAT(lines, Contains(HasSubstr("E poller: Fetch error (PA): ")));
    EXPECT_THAT(lines, Contains(HasSubstr("E poller: Comment fetch failed: ")));
    EXPECT_THAT(lines, Contains(HasSubstr("I http: GET https://acme.")));
    EXPECT_THAT(lines, Contains(HasSubstr("***")));
    // ...and not the key, in any of its forms.
    for (const auto& line : lines) {
        EXPECT_THAT(line, Not(HasSubstr(test::pass::KEY)));
        EXPECT_THAT(line, Not(HasSubstr(http::form_encode(test::pass::KEY))));
    }
}

} // namespace
} // namespace kanvio
