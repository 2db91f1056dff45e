#pragma once
// The main window: it owns the current configuration and the poller, and shows when the
// last and the next check happen.
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <memory>

#include "core/config.hpp"
#include "core/poller.hpp"

namespace kanvio::ui {

// The current configuration, shared with the poller's threads. It is replaced whole, so a
// reader sees every key either old or new; it outlives the window, since a pass may still
// run while the window goes away.
class ConfigHolder {
public:
    explicit ConfigHolder(Config config) : _current(std::make_shared<const Config>(std::move(config))) {}
    ConfigPtr get() const { return _current.load(); }
    void replace(Config config) { _current.store(std::make_shared<const Config>(std::move(config))); }

private:
    std::atomic<ConfigPtr> _current;
};

class BacklogApp : public QWidget {
    Q_OBJECT
public:
    explicit BacklogApp(Config config, QWidget* parent = nullptr);
    ~BacklogApp() override;

    ConfigPtr config() const { return _config->get(); }
    BacklogPoller& poller() { return *_poller; }

private:
    void _build_ui();
    // The poller's done-callback; runs on a poller thread and posts its widget work.
    static void _schedule_refresh(const QPointer<BacklogApp>& self, const ConfigHolder& config);
    void _refresh_all();
    // The poller's new-unread callback; runs on a poller thread.
    void _on_new_unread(const std::string& issue_key, const std::string& project_key,
                        const std::string& space, const std::string& summary, const std::string& domain,
                        std::optional<std::int64_t> oldest_comment_id);

    std::shared_ptr<ConfigHolder> _config;
    std::unique_ptr<BacklogPoller> _poller;
    QLabel* _status_label = nullptr;
    QLabel* _next_check_label = nullptr;
};

} // namespace kanvio::ui
