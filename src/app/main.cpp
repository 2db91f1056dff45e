// The shipped program. It reads no arguments of its own; Windows starts it with "-Embedding"
// when a toast in the notification centre is clicked while it is not running, and it starts
// as usual then: the click reaches it through the toast activator once it is up.
#include "app/app_main.hpp"

int main(int argc, char** argv) {
    return kanvio::ui::run_app(argc, argv, {});
}
