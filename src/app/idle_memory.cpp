#include "app/idle_memory.hpp"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <chrono>

#include "app/app_controller.hpp"

#if defined(__linux__)
#include <malloc.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <vector>
#endif

namespace kanvio::ui {

#if defined(__linux__)
namespace {

// The read-only file mappings of the system's libraries and fonts without a private copy of
// any page. Only these may be dropped: a page written once (relocated data, anything copied
// on write) would be read back from the file, and its change lost.
void drop_clean_file_pages() {
    std::FILE* smaps = std::fopen("/proc/self/smaps", "re");
    if (smaps == nullptr) return;
    struct Range {
        unsigned long start = 0, end = 0;
    };
    std::vector<Range> clean;
    Range current;
    bool candidate = false;
    char line[512];
    while (std::fgets(line, sizeof line, smaps) != nullptr) {
        unsigned long start = 0, end = 0;
        char perms[5] = {};
        char path[256] = {};
        if (std::sscanf(line, "%lx-%lx %4s %*s %*s %*s %255s", &start, &end, perms, path) >= 3) {
            current = {start, end};
            // Private, never writable, and the system's own files (libraries, fonts): not a
            // device, shared memory, or a file of ours that may change under the mapping.
            candidate = perms[1] != 'w' && perms[3] == 'p' &&
                        (std::strncmp(path, "/usr/", 5) == 0 || std::strncmp(path, "/lib", 4) == 0);
            continue;
        }
        unsigned long kib = 0;
        if (candidate && std::sscanf(line, "Anonymous: %lu kB", &kib) == 1) {
            if (kib == 0) clean.push_back(current);
            candidate = false;
        }
    }
    std::fclose(smaps);
    for (const Range& r : clean)
        ::madvise(reinterpret_cast<void*>(r.start), r.end - r.start, MADV_DONTNEED);
}

} // namespace

void release_idle_memory() {
    ::malloc_trim(0);
    drop_clean_file_pages();
}

#else

void release_idle_memory() {}

#endif

namespace {

class HiddenWatch : public QObject {
public:
    explicit HiddenWatch(QWidget& window) : QObject(&window), _window(window) {
        window.installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        // After the cards' deferred deletion has run.
        if (event->type() == QEvent::Hide)
            QTimer::singleShot(std::chrono::seconds(1), this, [this] { release(); });
        return false;
    }
    void release() {
        if (!_window.isVisible()) release_idle_memory();
    }

private:
    QWidget& _window;
};

} // namespace

void release_memory_while_hidden(AppController& controller, QWidget& window) {
    auto* watch = new HiddenWatch(window);
    // Queued: the window's own refresh of the pass runs first.
    QObject::connect(
        &controller, &AppController::pollDone, watch, [watch] { watch->release(); }, Qt::QueuedConnection);
    QObject::connect(
        &controller, &AppController::turnsDone, watch, [watch] { watch->release(); }, Qt::QueuedConnection);
}

} // namespace kanvio::ui
