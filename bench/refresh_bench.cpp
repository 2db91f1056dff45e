// What a list refresh costs the user: _refresh_all on the unread tab (its store read,
// building every card, one layout pass and the old list's deletion), offscreen, with 100
// and 1,000 unread issues. Goal: 100 cards within 50 ms, 1,000 within 400 ms, with the
// unread memo mode off and on alike.
// A quarter of the issues carry a memo, every tenth is pinned. The second argument turns
// the unread memo mode on, which makes every card's memo editable.
// Besides the time, it counts the store connections one refresh opens.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollArea>
#include <cstdio>
#include <string>

#include "app/app_controller.hpp"
#include "core/config/config.hpp"
#include "core/store/db.hpp"
#include "support/temp_home.hpp"
#include "ui/issue_card.hpp"
#include "ui/main_window.hpp"
#include "ui/theme.hpp"

namespace {

using namespace kanvio;

std::string stamp(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "2026-%02d-%02dT%02d:%02d:%02dZ", 1 + i / 86400 / 28 % 12,
                  1 + i / 86400 % 28, i / 3600 % 24, i / 60 % 60, i % 60);
    return buf;
}

Json issue(int id) {
    return {{"id", id},
            {"issueKey", "PROJ-" + std::to_string(id)},
            {"summary",
             "ログイン画面でエラーが表示される件について調査と対応をお願いします " + std::to_string(id)},
            {"issueType", {{"id", 1}, {"name", "バグ"}}},
            {"status", {{"id", 2}, {"name", "処理中"}}},
            {"updatedUser", {{"id", 7}, {"name", "山田 花子"}}},
            {"assignee", {{"id", 8}, {"name", "佐藤 太郎"}}},
            {"updated", stamp(id)}};
}

void fill(int rows) {
    for (int i = 1; i <= rows; ++i) {
        db::save_issue_to_db("space1", "PROJ", issue(i), "all", std::nullopt, false, 100 + i);
        const auto rec = db::issue_record_from_json(issue(i), "PROJ", "space1");
        if (i % 10 == 0) db::add_pinned_issue(rec);
        if (i % 4 == 0) db::update_pinned_issue_memo(rec.id, "確認待ち\n次回の打ち合わせで相談する", rec);
    }
}

void BM_refresh_unread(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const bool memo_mode = state.range(1) != 0;
    test::TempHome home;
    db::init_db();
    fill(rows);
    Config config = DEFAULT_CONFIG();
    config["isPollingPaused"] = true;
    config["unreadMemoMode"] = memo_mode;
    ui::AppController controller(config);
    ui::BacklogApp window(controller);
    window.resize(540, 720);
    window.show();
    QApplication::processEvents();

    std::size_t cards = 0;
    const auto connections_before = db::connections_opened();
    for (auto _ : state) {
        window._refresh_all();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        cards = static_cast<std::size_t>(
            window.findChild<QScrollArea*>("content_frame")->widget()->findChildren<ui::IssueCard*>().size());
    }
    if (cards != static_cast<std::size_t>(rows)) state.SkipWithError("the list does not hold every issue");
    const double per_refresh = static_cast<double>(db::connections_opened() - connections_before) /
                               static_cast<double>(state.iterations());
    state.counters["store_connections"] = per_refresh;
    state.SetLabel(std::to_string(cards) + " cards" + (memo_mode ? ", memo mode on" : ""));
}

BENCHMARK(BM_refresh_unread)
    ->Args({100, 0})
    ->Args({1000, 0})
    ->Args({100, 1})
    ->Args({1000, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    ui::theme::apply(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
