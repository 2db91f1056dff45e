// The shipped program: it reads no arguments.
#include "ui/app_main.hpp"

int main(int argc, char** argv) { return kanvio::ui::run_app(argc, argv, {}); }
