// Draws the main window in the states the documentation shows and saves each as a PNG:
//   main-window-shots OUTDIR [SUFFIX]
// Run it on a real X server (Xvfb) with the Japanese fonts installed; the pointer is moved
// for real for the hover picture. QT_SCALE_FACTOR=2 gives the high-DPI pictures.
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "app/app_controller.hpp"
#include "core/config/config.hpp"
#include "core/store/db.hpp"
#include "support/temp_home.hpp"
#include "ui/issue_card.hpp"
#include "ui/language.hpp"
#include "ui/main_window.hpp"
#include "ui/theme.hpp"

using namespace kanvio;

namespace {

// Draws the main window once for each scene and saves the picture under the scene's name. A scene
// pairs a function that fills the store with flags for the tab and the pointer. Each round of the
// loop in main sets up the store, fills it, and only then makes the controller and the window, so
// nothing in the window has to be refreshed. The pointer is the one thing that carries over
// between rounds, so it is put in a known place each time. A picture that cannot be written ends
// the run with status 1.
Json issue(int id, const std::string& key, const std::string& summary, const std::string& type,
           const std::string& status, const std::string& updated, bool assigned = true) {
    Json i{{"id", id},
           {"issueKey", key},
           {"summary", summary},
           {"issueType", {{"id", 1}, {"name", type}}},
           {"status", {{"id", 2}, {"name", status}}},
           {"updatedUser", {{"id", 7}, {"name", "山田 花子"}}},
           {"assignee", nullptr},
           {"updated", updated}};
    if (assigned) i["assignee"] = {{"id", 8}, {"name", "佐藤 太郎"}};
    return i;
}

// processEvents returns as soon as nothing is pending, so the loop keeps calling it until the time
// is up; timers that fall due meanwhile still run.
void pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The scenes in main are written as plain braces, so the order of the fields matters:
// {"card-hover", three_unread, false, true} sets hover and leaves pinned_tab off.
struct Scene {
    const char* name;
    std::function<void()> fill;
    bool pinned_tab = false;
    bool hover = false;
};

// Used by two scenes, so a change here alters both pictures. The hover scene needs at least two
// cards from it.
void three_unread() {
    const auto a =
        issue(101, "WEB-101", "ログイン画面でエラーが表示される", "バグ", "処理中", "2026-12-16T08:56:57Z");
    const auto b = issue(102, "WEB-102", "請求書の PDF 出力に会社ロゴを入れる", "タスク", "未対応",
                         "2026-12-16T07:30:00Z");
    const auto c =
        issue(103, "OPS-7", "週次バックアップの保存期間を見直す", "", "完了", "2026-12-15T23:05:00Z", false);
    db::save_issue_to_db("acme", "WEB", a, "all", std::nullopt, false, 5012);
    db::save_issue_to_db("acme", "WEB", b);
    db::save_issue_to_db("acme", "OPS", c);
    db::add_pinned_issue(db::issue_record_from_json(a, "WEB", "acme"));
    db::update_pinned_issue_memo(102, "先方の確認待ち。\n金曜の定例で再確認する",
                                 db::issue_record_from_json(b, "WEB", "acme"));
}

// These issues are pinned without being passed to save_issue_to_db, unlike the pinned ones in
// three_unread.
void two_pinned() {
    const auto a =
        issue(201, "WEB-88", "トップページの読み込みが遅い", "改善", "処理中", "2026-12-14T10:00:00Z");
    const auto b =
        issue(202, "OPS-3", "証明書の更新手順をまとめる", "タスク", "未対応", "2026-12-10T02:15:00Z");
    db::add_pinned_issue(db::issue_record_from_json(a, "WEB", "acme"));
    db::add_pinned_issue(db::issue_record_from_json(b, "OPS", "acme"));
    // Issue 201 was pinned just above, so the memo goes in without a record.
    db::update_pinned_issue_memo(201, "計測結果は共有フォルダに置いた");
}

void long_title() {
    // The compiler joins the adjacent literals into one unbroken summary. The short title saved
    // after it gives a normal card to compare with.
    db::save_issue_to_db("acme", "WEB",
                         issue(301, "WEB-301",
                               "【至急】本番環境でユーザーがパスワード再設定メールを受け取れない問題の調査と"
                               "、メール送信キューの監視"
                               "アラート設定の見直しおよび再発防止策の検討について",
                               "バグ", "処理中", "2026-12-16T09:10:00Z"));
    db::save_issue_to_db("acme", "WEB",
                         issue(302, "WEB-302", "短い件名", "タスク", "未対応", "2026-12-16T08:00:00Z"));
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: main-window-shots OUTDIR [SUFFIX]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString suffix = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    ui::install_translations(app);
    ui::theme::apply(app);
    QDir().mkpath(out);

    const Scene scenes[] = {
        {"unread-empty", [] {}},          {"unread-three-cards", three_unread},
        {"pinned-two", two_pinned, true}, {"card-hover", three_unread, false, true},
        {"long-title", long_title},
    };
    for (const Scene& s : scenes) {
        if (!suffix.isEmpty() && std::string(s.name) != "unread-three-cards") continue;
        // Made anew in each round and destroyed last, after the window and the controller declared
        // below it.
        test::TempHome home;
        db::init_db();
        s.fill();
        Config config = DEFAULT_CONFIG();
        config["isPollingPaused"] = true;
        config["workspaces"] =
            Json::array({Json{{"space", "acme"}, {"apiKey", ""}, {"domain", "backlog.jp"}}});
        ui::AppController controller(config);
        auto window = std::make_unique<ui::BacklogApp>(controller);
        window->move(40, 40);
        window->show();
        if (s.pinned_tab) window->_on_tab_change(ui::BacklogApp::Tab::Pinned);
        pump(400);
        // Parks the pointer 30 pixels beyond the window's right edge, so that no card is drawn
        // hovered because of where the last scene left it. In a window 400 wide, that is x = 430
        // in its own coordinates.
        QCursor::setPos(window->mapToGlobal(QPoint(window->width() + 30, 10)));
        if (s.hover) {
            auto* area = window->findChild<QScrollArea*>("content_frame");
            // Only direct children count, and the empty name matches any object name. The order is
            // that of the child list.
            auto cards = area->widget()->findChildren<ui::IssueCard*>(QString(), Qt::FindDirectChildrenOnly);
            // title_rect is in the card's own coordinates, hence the mapping to the screen. With
            // fewer than two cards the pointer stays parked and the picture is saved without a
            // hover.
            if (cards.size() > 1) QCursor::setPos(cards[1]->mapToGlobal(cards[1]->title_rect().center()));
        }
        // The second wait lets the window receive the pointer's move and repaint before the grab.
        pump(400);
        // Setting the variable to any value, even an empty one, turns this on. The line goes to
        // standard output, among the file names.
        if (std::getenv("SHOTS_DEBUG")) {
            auto* area = window->findChild<QScrollArea*>("content_frame");
            std::printf("max %d widget %dx%d viewport %dx%d\n", area->verticalScrollBar()->maximum(),
                        area->widget()->width(), area->widget()->height(), area->viewport()->width(),
                        area->viewport()->height());
        }
        const QString file = out + "/" + s.name + suffix + ".png";
        // grab renders the widget rather than copying the screen, so a hovered card shows its
        // hover look but the pointer itself is not in the picture.
        if (!window->grab().save(file)) {
            std::fprintf(stderr, "cannot write %s\n", file.toLocal8Bit().constData());
            return 1;
        }
        std::printf("%s\n", file.toLocal8Bit().constData());
    }
    return 0;
}
