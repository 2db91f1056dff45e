#pragma once
// GUI tests of the main window: a fresh home and store, scripted dialogs, a recording
// opener, and helpers that find the window's parts by objectName.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "app/app_controller.hpp"
#include "core/config/config.hpp"
#include "core/store/db.hpp"
#include "support/qt_app.hpp"
#include "support/temp_home.hpp"
#include "ui/dialogs.hpp"
#include "ui/issue_card.hpp"
#include "ui/main_window.hpp"
#include "ui/opener.hpp"

namespace kanvio::test {

struct DialogCall {
    QString kind;
    QString title;
    QString text;
};

class ScriptedDialogs : public ui::Dialogs {
public:
    void info(QWidget*, const QString& title, const QString& text) override {
        calls.push_back({"info", title, text});
        hold();
    }
    void error(QWidget*, const QString& title, const QString& text) override {
        calls.push_back({"error", title, text});
        hold();
    }
    void warning(QWidget*, const QString& title, const QString& text) override {
        calls.push_back({"warning", title, text});
        hold();
    }
    bool ask_yes_no(QWidget*, const QString& title, const QString& text) override {
        calls.push_back({"ask", title, text});
        hold();
        return answer;
    }
    QString save_file_name(QWidget*, const QString& title, const QString& suggested,
                           const QString& filter) override {
        calls.push_back({"save", title, suggested});
        last_filter = filter;
        return save_path;
    }
    std::vector<DialogCall> of(const QString& kind) const {
        std::vector<DialogCall> out;
        for (const auto& c : calls)
            if (c.kind == kind) out.push_back(c);
        return out;
    }

    std::vector<DialogCall> calls;
    QString save_path;
    QString last_filter;
    bool answer = true;
    // When set, a box stays open this long and runs its own event loop meanwhile, as a real
    // modal box does while the user reads it: queued work (a pass's report) runs inside it.
    std::chrono::milliseconds modal_for{0};

private:
    void hold() {
        if (modal_for.count() <= 0) return;
        QEventLoop loop;
        QTimer::singleShot(modal_for, &loop, &QEventLoop::quit);
        loop.exec();
    }
};

// Types `text` into `w` as key presses (QTest's own helper takes ASCII only).
inline void type_text(QWidget* w, const QString& text) {
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &release);
    }
}

// Clicks into the memo area of `card`, on whatever widget is drawn there.
inline void click_memo(ui::IssueCard* card) {
    const QPoint at(card->width() / 2, card->height() - 10 - 28);
    QWidget* target = card->childAt(at);
    QTest::mouseClick(target ? target : card, Qt::LeftButton, {}, target ? target->mapFrom(card, at) : at);
}

// An issue object as the service sends it, of project PROJ.
inline Json service_issue(std::int64_t id, const std::string& updated) {
    return {{"id", id},
            {"issueKey", "PROJ-" + std::to_string(id)},
            {"summary", "Summary " + std::to_string(id)},
            {"issueType", {{"id", 1}, {"name", "バグ"}}},
            {"status", {{"id", 1}, {"name", "未対応"}}},
            {"updatedUser", {{"id", 7}, {"name", "Hanako"}}},
            {"assignee", {{"id", 8}, {"name", "Taro"}}},
            {"updated", updated}};
}

class WindowTest : public ::testing::Test {
protected:
    WindowTest() : _app(app_argc(), app_argv()) {}

    void SetUp() override {
        db::init_db();
        ui::set_dialogs(&dialogs);
        ui::set_opener([this](const QString& url) { opened.push_back(url); });
    }
    void TearDown() override {
        QApplication::processEvents(); // nothing queued may reach the next application
        window.reset();
        controller.reset();
        ui::set_dialogs(nullptr);
        ui::set_opener({});
    }

    // Polling paused, so no pass runs unless a test asks for one.
    static Config paused_config() {
        Config c = DEFAULT_CONFIG();
        c["isPollingPaused"] = true;
        return c;
    }

    void open_window(const Config& config = paused_config()) {
        save_config(config);
        controller = std::make_unique<ui::AppController>(config);
        window = std::make_unique<ui::BacklogApp>(*controller);
        window->show();
    }

    // Files an unread update (space "space1", project PROJ); `comment` is its oldest new comment.
    static void file_unread(std::int64_t id, const std::string& updated,
                            std::optional<std::int64_t> comment = std::nullopt) {
        db::save_issue_to_db("space1", "PROJ", service_issue(id, updated), "all", std::nullopt, false,
                             comment);
    }
    static db::IssueRecord pin_record(std::int64_t id, const std::string& updated) {
        return db::issue_record_from_json(service_issue(id, updated), "PROJ", "space1");
    }

    QScrollArea* list_area() const { return window->findChild<QScrollArea*>("content_frame"); }
    // The cards of the list now shown (old lists may still wait for deletion).
    std::vector<ui::IssueCard*> cards() const {
        auto found =
            list_area()->widget()->findChildren<ui::IssueCard*>(QString(), Qt::FindDirectChildrenOnly);
        return {found.begin(), found.end()};
    }
    ui::IssueCard* card_of(std::int64_t id) const {
        for (auto* c : cards())
            if (c->issue().id == id) return c;
        return nullptr;
    }
    QString empty_text() const {
        auto* l = list_area()->widget()->findChild<QLabel*>("empty_label");
        return l ? l->text() : QString();
    }
    template <class T = QAbstractButton> T* find(const char* name) const {
        return window->findChild<T*>(name);
    }
    QString tab_text(const char* name) const { return find<QAbstractButton>(name)->text(); }

    QApplication _app;
    TempHome home;
    ScriptedDialogs dialogs;
    std::vector<QString> opened;
    std::unique_ptr<ui::AppController> controller;
    std::unique_ptr<ui::BacklogApp> window;
};

} // namespace kanvio::test
