#pragma once
// What an idle program in the tray gives back to the system, once its window has let its
// cards go and after each pass or doorbell round while it stays hidden.
class QWidget;

namespace kanvio::ui {

class AppController;

// glibc keeps what was freed for later allocations, in every thread's arena: malloc_trim
// returns it. Linux only; nothing elsewhere. (The mapped libraries and fonts stay: dropping
// their clean pages would only lower the figure, not the memory, since they stay cached.)
void release_idle_memory();

// Calls release_idle_memory shortly after `window` was hidden, and after every pass and
// doorbell round while it stays hidden.
void release_memory_while_hidden(AppController& controller, QWidget& window);

} // namespace kanvio::ui
