// Every text of the windows fits, in both languages, at 100, 150 and 200 %: the main window
// with its update banner, the settings window and the tray menu are laid out once per scale,
// each in a process of its own (the scale is read when the application starts).
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTranslator>
#include <fstream>
#include <sstream>

#include "core/config/config.hpp"
#include "core/store/db.hpp"
#include "support/process.hpp"
#include "support/temp_home.hpp"
#include "support/text_fit.hpp"
#include "support/window_fixture.hpp"
#include "ui/local_dates.hpp"
#include "ui/settings/settings_window.hpp"
#include "ui/texts.hpp"
#include "ui/tray.hpp"

namespace kanvio {
namespace {

// Stands in for the English of one text with one far too long for its place: the check
// must catch it.
class LongText : public QTranslator {
public:
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override {
        if (QByteArray(context) == "Settings" && QByteArray(source) == "課題の並び順:")
            return QStringLiteral("Sort the issues of every list by this order, please:");
        if (QByteArray(context) == "MainWindow" && QByteArray(source) == "追加")
            return QStringLiteral("Pin this issue to the list");
        return {};
    }
};

QStringList lay_out_and_check() {
    const bool english = qgetenv("KANVIO_FIT_LANGUAGE") == "en";
    QTranslator translation;
    if (english) {
        EXPECT_TRUE(translation.load(":/i18n/kanvio_en.qm"));
        QCoreApplication::installTranslator(&translation);
    }
    ui::local_dates::set_japanese(!english);
    LongText long_text;
    if (qEnvironmentVariableIsSet("KANVIO_FIT_LONG_TEXT")) QCoreApplication::installTranslator(&long_text);

    test::TempHome home;
    db::init_db();
    test::ScriptedDialogs dialogs;
    ui::set_dialogs(&dialogs);
    // Two spaces, monitored projects and unread issues: every card of the settings has rows.
    Config config = DEFAULT_CONFIG();
    config["isPollingPaused"] = true;
    config["workspaces"] = Json::array({{{"space", "acme-engineering"}, {"apiKey", "k1"}, {"userId", 1}},
                                        {{"space", "globex"}, {"apiKey", "k2"}, {"userId", 2}}});
    save_config(config);
    for (const auto& [key, space] : {std::pair{"PROJ", "acme-engineering"}, std::pair{"WEBSITE", "globex"}}) {
        Json p{{"projectKey", key},
               {"id", key[0]},
               {"name", std::string(key) + " project"},
               {"space", space},
               {"notifyTarget", "notified"}};
        db::save_project(p);
    }
    for (int id = 1; id <= 3; ++id) {
        Json issue = test::service_issue(id, "2026-12-17T03:04:00Z");
        issue["assignee"] = nullptr;
        db::save_issue_to_db("acme-engineering", "PROJ", issue, "all", std::nullopt, false, std::nullopt);
    }

    QStringList problems;
    const auto check = [&](const char* where, const QStringList& found) {
        for (const QString& p : found)
            problems << QString::fromLatin1(where) + ": " + p;
    };
    {
        ui::AppController controller(config);
        ui::BacklogApp window(controller);
        window.show();
        window.show_update_banner(ui::texts::update_banner("10.20.30"));
        test::pump_for(std::chrono::milliseconds(200));
        check("main window", test::text_fit_problems(&window));

        ui::SettingsWindow settings(controller, nullptr);
        settings.show();
        test::pump_for(std::chrono::milliseconds(200));
        check("settings window", test::text_fit_problems(&settings));

        ui::Tray tray{QIcon(":/icon128.ico")};
        tray.menu().popup(QPoint(0, 0));
        test::pump_for(std::chrono::milliseconds(100));
        check("tray menu", test::menu_fit_problems(&tray.menu()));
        tray.menu().hide();
        QApplication::processEvents();
    }
    ui::set_dialogs(nullptr);
    QCoreApplication::removeTranslator(&translation);
    QCoreApplication::removeTranslator(&long_text);
    return problems;
}

// The check itself, in a child process of the tests below (one per scale and language);
// registered only there, so that a listing of the tests does not show it.
class EveryTextFits : public ::testing::Test {
public:
    void TestBody() override {
        // Made and gone within the test: one kept until the static objects go dies after Qt's own.
        QApplication app(test::app_argc(), test::app_argv());
        for (const QString& p : lay_out_and_check())
            ADD_FAILURE() << p.toStdString();
    }
};

const bool CHILD_REGISTERED =
    qEnvironmentVariableIsSet("KANVIO_FIT_LANGUAGE") &&
    ::testing::RegisterTest("TextFitAtOneScale", "EveryTextFits", nullptr, nullptr, __FILE__, __LINE__,
                            []() -> ::testing::Test* { return new EveryTextFits; }) != nullptr;

struct ChildRun {
    int status = -1;
    std::string output;
};

ChildRun at_scale(const char* scale, const char* language, bool long_text) {
    const std::string log = std::string(::testing::TempDir()) + "text_fit_" + scale + "_" + language + ".log";
    std::map<std::string, std::string> env{{"QT_SCALE_FACTOR", scale}, {"KANVIO_FIT_LANGUAGE", language}};
    env["KANVIO_FIT_LONG_TEXT"] = long_text ? "1" : "";
    test::Process child(test::build_binary("tests/text_fit_gui_test"), {"--gtest_filter=TextFitAtOneScale.*"},
                        env, log);
    ChildRun run;
    run.status = child.wait(std::chrono::seconds(60)).value_or(-1);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    run.output = text.str();
    return run;
}

TEST(TextFit, EveryTextFitsInBothLanguagesAtEveryScale) {
    for (const char* language : {"ja", "en"})
        for (const char* scale : {"1", "1.5", "2"}) {
            const ChildRun run = at_scale(scale, language, false);
            EXPECT_EQ(run.status, 0) << language << " at " << scale << ":\n" << run.output;
        }
}

TEST(TextFit, ATextTooLongForItsPlaceIsCaught) {
    for (const char* scale : {"1", "2"}) {
        const ChildRun run = at_scale(scale, "en", true);
        EXPECT_NE(run.status, 0) << scale;
        // A button too narrow for its text, and a label that widens the settings past the window.
        EXPECT_NE(run.output.find("\"Pin this issue to the list\" (add_button): cut off"), std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find("(settings_body): its content is"), std::string::npos) << run.output;
    }
}

} // namespace
} // namespace kanvio
