// The same program for demos and black-box tests: it also takes --connect-to HOST:PORT,
// --ca-file PATH and the stand-ins of app/dev/dev_options.hpp. Never installed.
#include "app/dev/dev_options.hpp"

int main(int argc, char** argv) {
    return kanvio::ui::run_app(argc, argv, kanvio::ui::dev_hooks(kanvio::ui::parse_dev_options(argc, argv)));
}
