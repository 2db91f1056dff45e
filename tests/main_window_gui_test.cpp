// The main window against the fake service: a pass fills the store and the status line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>

#include "core/db.hpp"
#include "support/fake_service.hpp"
#include "support/process.hpp"
#include "support/temp_home.hpp"
#include "ui/app_controller.hpp"
#include "ui/main_window.hpp"

using namespace kanvio;
using namespace std::chrono_literals;

namespace {

Config monitoring_config(bool paused) {
    Config c = DEFAULT_CONFIG();
    c["workspaces"] = Json::array({Json{{"space", test::SPACE}, {"apiKey", test::API_KEY}, {"userId", test::USER_ID},
                                        {"domain", PRIMARY_DOMAIN}}});
    c["pollingInterval"] = 5;
    c["isPollingPaused"] = paused;
    return c;
}

void monitor_project() {
    Json project{{"projectKey", test::PROJECT_KEY}, {"id", test::PROJECT_ID}, {"name", "P"},
                 {"space", test::SPACE}, {"notifyTarget", "all"}};
    db::save_project(project);
}

bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (pred()) return true;
    }
    return pred();
}

int argc_ = 1;
char arg0_[] = "test";
char* argv_[] = {arg0_, nullptr};

} // namespace

TEST(MainWindow, AFirstPassFillsTheStoreAndReportsTheLastAndNextCheck) {
    QApplication app(argc_, argv_);
    test::TempHome home;
    test::FakeService fake;
    db::init_db();
    monitor_project();

    ui::AppController controller(monitoring_config(false));
    ui::BacklogApp window(controller);
    auto* status = window.findChild<QLabel*>("status_label");
    auto* next = window.findChild<QLabel*>("next_check_label");
    ASSERT_TRUE(status && next);
    EXPECT_EQ(status->text(), "") << "both labels are empty until a pass reports";

    ASSERT_TRUE(pump_until([&] { return !status->text().isEmpty(); }, 20s));
    const QRegularExpression hms("^(\\d\\d):(\\d\\d):(\\d\\d)$");
    const auto last = hms.match(status->text().mid(QString::fromUtf8("最終確認: ").size()));
    const auto nxt = hms.match(next->text().mid(QString::fromUtf8("次回確認: ").size()));
    ASSERT_TRUE(status->text().startsWith(QString::fromUtf8("最終確認: ")) && last.hasMatch()) << status->text().toStdString();
    ASSERT_TRUE(next->text().startsWith(QString::fromUtf8("次回確認: ")) && nxt.hasMatch()) << next->text().toStdString();
    const int last_s = last.captured(1).toInt() * 3600 + last.captured(2).toInt() * 60 + last.captured(3).toInt();
    const int next_s = nxt.captured(1).toInt() * 3600 + nxt.captured(2).toInt() * 60 + nxt.captured(3).toInt();
    EXPECT_EQ((next_s - last_s + 86400) % 86400, 5 * 60);

    // The pass filed the recent updates and left a sync mark.
    EXPECT_FALSE(db::get_unread_issues().empty());
    EXPECT_TRUE(db::get_last_sync(test::PROJECT_KEY).has_value());
}

TEST(MainWindow, APausedStartRunsNoPass) {
    QApplication app(argc_, argv_);
    test::TempHome home;
    test::FakeService fake;
    db::init_db();
    monitor_project();

    ui::AppController controller(monitoring_config(true));
    ui::BacklogApp window(controller);
    EXPECT_FALSE(controller.poller().running());
    pump_until([] { return false; }, 1500ms);
    // The update check asks the version host; the service itself is not asked.
    for (const auto& r : fake->requests()) EXPECT_EQ(r.host, VERSION_HOST) << r.path;
    EXPECT_EQ(window.findChild<QLabel*>("status_label")->text(), "");
}
