// What the store costs the user: filing one update during a poll pass, and the three reads
// the main window makes for one list refresh, with 100 and 1,000 rows in the store.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/base/json.hpp"
#include "core/store/db.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace kanvio;

// A throw-away home folder with a fresh store, so nothing touches the user's own.
struct BenchHome {
    BenchHome() { db::init_db(); }
    test::TempHome home;
};

std::string stamp(std::int64_t n) {
    // Distinct, increasing service texts, one second apart.
    const auto i = static_cast<int>(n);
    char buf[32];
    std::snprintf(buf, sizeof buf, "2026-%02d-%02dT%02d:%02d:%02dZ", 1 + i / 86400 / 28 % 12,
                  1 + i / 86400 % 28, i / 3600 % 24, i / 60 % 60, i % 60);
    return buf;
}

Json issue(std::int64_t id, const std::string& updated) {
    return {{"id", id},
            {"issueKey", "PROJ-" + std::to_string(id)},
            {"summary", "ログイン画面でエラーが表示される件 " + std::to_string(id)},
            {"issueType", {{"id", 1}, {"name", "バグ"}}},
            {"status", {{"id", 2}, {"name", "処理中"}}},
            {"updatedUser", {{"id", 7}, {"name", "山田 花子"}}},
            {"assignee", {{"id", 8}, {"name", "佐藤 太郎"}}},
            {"updated", updated}};
}

void fill(std::int64_t rows) {
    for (std::int64_t i = 1; i <= rows; ++i) {
        db::save_issue_to_db("space1", "PROJ", issue(i, stamp(i)), "all", std::nullopt, false, 100 + i);
        const auto rec = db::issue_record_from_json(issue(10000 + i, stamp(i)), "PROJ", "space1");
        db::add_pinned_issue(rec);
        if (i % 4 == 0) db::update_pinned_issue_memo(rec.id, "確認待ち\n次回の打ち合わせで相談する");
    }
}

// One filing of a new update of an issue already in the ledger (the common case of a pass).
void BM_save_issue_to_db(benchmark::State& state) {
    BenchHome home;
    const auto rows = state.range(0);
    fill(rows);
    std::int64_t n = rows + 1;
    for (auto _ : state) {
        const bool is_new = db::save_issue_to_db("space1", "PROJ", issue(1 + n % rows, stamp(n)), "all",
                                                 std::nullopt, false, n);
        benchmark::DoNotOptimize(is_new);
        ++n;
    }
    state.SetLabel("one new update filed, " + std::to_string(rows) + " unread rows");
}

// The reads of one refresh of the main window's lists.
void BM_list_refresh_reads(benchmark::State& state) {
    BenchHome home;
    const auto rows = state.range(0);
    fill(rows);
    std::size_t seen = 0;
    for (auto _ : state) {
        const auto unread = db::get_unread_issues("updated_desc");
        const auto pinned = db::get_pinned_issues("updated_desc");
        const auto memos = db::get_all_memo_issues();
        seen = unread.size() + pinned.size() + memos.size();
        benchmark::DoNotOptimize(seen);
    }
    state.SetLabel("get_unread_issues + get_pinned_issues + get_all_memo_issues, " + std::to_string(rows) +
                   " unread and " + std::to_string(rows) + " pinned rows");
    state.counters["records_read"] = static_cast<double>(seen);
}

BENCHMARK(BM_save_issue_to_db)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_list_refresh_reads)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
