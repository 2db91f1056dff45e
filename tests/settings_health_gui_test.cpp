// The settings window and the health of the workspaces: each row's last state, the
// authentication's result in it, and a row removal that cannot be saved.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "support/fake_service.hpp"
#include "support/settings_fixture.hpp"

using namespace kanvio;
using namespace std::chrono_literals;

namespace {

class SettingsHealthTest : public test::SettingsFixture {
protected:
    void TearDown() override {
        window.reset();
        controller.reset();
    }

    // The state under each row, as a screen reader hears it ("" when none is shown).
    std::vector<std::string> states() {
        std::vector<std::string> out;
        for (QLabel* l : find_all<QLabel>("workspace_state"))
            out.push_back(l->isVisible() ? l->accessibleName().toStdString() : "");
        return out;
    }

    static PassOutcome outcome(std::vector<std::pair<std::string, FaultKind>> spaces) {
        PassOutcome o;
        o.finished = std::chrono::system_clock::now();
        for (auto& [space, fault] : spaces)
            o.spaces.push_back(SpaceOutcome{space, fault, "reason", std::nullopt, {}});
        return o;
    }

    Config two_spaces(const std::string& second_key) {
        Config c = DEFAULT_CONFIG();
        c["workspaces"] = Json::array({test::workspace(test::SPACE, test::API_KEY),
                                       test::workspace(test::SECONDARY_SPACE, second_key)});
        return c;
    }
};

TEST_F(SettingsHealthTest, EachRowShowsItsSpacesLastState) {
    open(two_spaces("some-key"));
    // Nothing is known before a pass: no state is shown.
    EXPECT_EQ(states(), (std::vector<std::string>{"", ""}));

    controller->health().apply(outcome({{test::SPACE, FaultKind::KeyRefused}, {test::SECONDARY_SPACE, {}}}));
    EXPECT_EQ(states(), (std::vector<std::string>{"ワークスペース 1 の状態: ⚠ APIキーが拒否されました",
                                                  "ワークスペース 2 の状態: ✓ 応答しています"}));
    // The visible text carries the same icon and words.
    EXPECT_EQ(find_all<QLabel>("workspace_state")[0]->text().toStdString(), "⚠ APIキーが拒否されました");

    // Rows built again (a row added) keep showing the states.
    find<QPushButton>("add_workspace")->click();
    QApplication::processEvents();
    EXPECT_EQ(states(), (std::vector<std::string>{"ワークスペース 1 の状態: ⚠ APIキーが拒否されました",
                                                  "ワークスペース 2 の状態: ✓ 応答しています", ""}));

    controller->health().apply(outcome({{test::SPACE, {}}, {test::SECONDARY_SPACE, FaultKind::Unreachable}}));
    EXPECT_EQ(states()[0], "ワークスペース 1 の状態: ✓ 応答しています");
    EXPECT_EQ(states()[1], "ワークスペース 2 の状態: ⚠ 接続できません");
}

TEST_F(SettingsHealthTest, TheAuthenticationsResultUpdatesTheRows) {
    test::FakeService svc;
    open(two_spaces("not-a-key-of-globex"));
    // A pass had found the first space unreachable.
    controller->health().apply(outcome({{test::SPACE, FaultKind::Unreachable}}));
    ASSERT_EQ(states()[0], "ワークスペース 1 の状態: ⚠ 接続できません");

    find<QPushButton>("auth_btn")->click();
    ASSERT_TRUE(test::pump_until([&] { return find<QPushButton>("auth_btn")->isEnabled(); }, 30s));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, "認証エラー");
    EXPECT_EQ(states(), (std::vector<std::string>{"ワークスペース 1 の状態: ✓ 応答しています",
                                                  "ワークスペース 2 の状態: ⚠ APIキーが拒否されました"}));
    // The message box told of the refused key: no notification repeats it at the next pass;
    // the first space answers again, but the user was never told it had stopped.
    int notices = 0;
    QObject::connect(&controller->health(), &ui::HealthView::notice, [&] { ++notices; });
    controller->health().apply(outcome({{test::SPACE, {}}, {test::SECONDARY_SPACE, FaultKind::KeyRefused}}));
    EXPECT_EQ(notices, 0);
}

TEST_F(SettingsHealthTest, ARowRemovalThatCannotBeSavedSaysSoAndTheRowComesBack) {
    open(two_spaces("some-key"));
    const std::string before = file_bytes();
    std::filesystem::create_directory(home.config_dir() / "config.json.tmp");
    find_all<QPushButton>("workspace_remove")[1]->click();
    QApplication::processEvents();

    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, "error");
    EXPECT_EQ(boxes.shown[0].text.rfind("設定を保存できませんでした。", 0), 0u) << boxes.shown[0].text;
    EXPECT_EQ(file_bytes(), before);
    EXPECT_TRUE(changed.empty());
    // Both rows are there again, as the file holds them.
    const auto spaces = find_all<QLineEdit>("workspace_space");
    ASSERT_EQ(spaces.size(), 2);
    EXPECT_EQ(spaces[0]->text().toStdString(), test::SPACE);
    EXPECT_EQ(spaces[1]->text().toStdString(), test::SECONDARY_SPACE);
    EXPECT_EQ(find_all<QLineEdit>("workspace_api_key")[1]->text().toStdString(), "some-key");
}

} // namespace
