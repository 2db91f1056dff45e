#pragma once
// A settings window over a temporary home, with scripted message boxes and a recording
// browser, for the settings window's GUI tests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_controller.hpp"
#include "core/config/config.hpp"
#include "core/store/db.hpp"
#include "support/qt_app.hpp"
#include "support/temp_home.hpp"
#include "ui/dialogs.hpp"
#include "ui/opener.hpp"
#include "ui/settings/settings_window.hpp"

namespace kanvio::test {

struct ShownBox {
    std::string kind, title, text;
};

class ScriptedBoxes : public ui::Dialogs {
public:
    std::vector<ShownBox> shown;
    bool answer_yes = false;
    int questions = 0;
    // How long an info or warning box stays open, the event loop running meanwhile, as it
    // does while a user reads a real box.
    std::chrono::milliseconds dwell{0};
    void info(QWidget*, const QString& t, const QString& x) override { record("info", t, x); }
    void error(QWidget*, const QString& t, const QString& x) override { record("error", t, x); }
    void warning(QWidget*, const QString& t, const QString& x) override { record("warning", t, x); }
    bool ask_yes_no(QWidget*, const QString& t, const QString& x) override {
        ++questions;
        record("question", t, x);
        return answer_yes;
    }
    QString save_file_name(QWidget*, const QString&, const QString&, const QString&) override { return {}; }

private:
    void record(const char* kind, const QString& t, const QString& x) {
        shown.push_back({kind, t.toStdString(), x.toStdString()});
        if (kind == std::string("question") || kind == std::string("error")) return;
        const auto until = std::chrono::steady_clock::now() + dwell;
        while (std::chrono::steady_clock::now() < until)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
};

inline Json workspace(const std::string& space, const std::string& key, Json user_id = nullptr,
                      const std::string& domain = {}) {
    Json w{{"space", space}, {"apiKey", key}, {"userId", std::move(user_id)}};
    if (!domain.empty()) w["domain"] = domain;
    return w;
}

class SettingsFixture : public ::testing::Test {
protected:
    SettingsFixture() : _app(app_argc(), app_argv()) {
        ::unsetenv("XDG_CONFIG_HOME"); // the entry then goes under the temporary home
        ui::set_dialogs(&boxes);
        ui::set_opener([this](const QString& url) { opened.push_back(url.toStdString()); });
        db::init_db();
    }
    ~SettingsFixture() override {
        window.reset();
        controller.reset();
        ui::set_dialogs(nullptr);
        ui::set_opener({});
    }

    // Saves `config` as the file, then opens the window over a controller that loaded it, as
    // the program does at start; what the window changes is recorded from the controller.
    ui::SettingsWindow& open(const Config& config) {
        save_config(config);
        window.reset();
        controller.reset();
        return reopen();
    }
    // Opens a new window over the same controller (one made from the file when there is none).
    ui::SettingsWindow& reopen() {
        window.reset();
        if (!controller) {
            controller = std::make_unique<ui::AppController>(load_config());
            QObject::connect(controller.get(), &ui::AppController::configChanged,
                             [this] { changed.push_back(*controller->config()); });
            QObject::connect(controller.get(), &ui::AppController::authenticationApplied,
                             [this] { saved.push_back(*controller->config()); });
        }
        window = std::make_unique<ui::SettingsWindow>(*controller, nullptr);
        window->show();
        QApplication::processEvents();
        return *window;
    }

    template <class T> T* find(const char* name) {
        T* w = window->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    template <class T> QList<T*> find_all(const char* name) { return window->findChildren<T*>(name); }

    Json file() const { return Json::parse(read_file(home.config_dir() / "config.json")); }
    std::string file_bytes() const { return read_file(home.config_dir() / "config.json"); }

    // Chooses an entry of a drop-down as a user would (the activated signal).
    static void choose(QComboBox* box, const QString& text) {
        const int i = box->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        box->setCurrentIndex(i);
        emit box->activated(i);
    }

    static void type_into(QLineEdit* e, const QString& text) {
        e->clear();
        e->insert(text);
    }

private:
    QApplication _app;

protected:
    TempHome home;
    ScriptedBoxes boxes;
    std::vector<std::string> opened;
    std::unique_ptr<ui::AppController> controller;
    std::unique_ptr<ui::SettingsWindow> window;
    std::vector<Config> saved;   // each authentication applied
    std::vector<Config> changed; // each change of the configuration
};

} // namespace kanvio::test
