// The same program for demos and black-box tests: it also takes --connect-to HOST:PORT and
// --ca-file PATH and hands them to the service client's transport. Never installed.
#include "ui/app_main.hpp"

int main(int argc, char** argv) {
    return kanvio::ui::run_app(argc, argv, kanvio::ui::parse_dev_options(argc, argv));
}
