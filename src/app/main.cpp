// The shipped program: it reads no arguments.
#include "app/app_main.hpp"

int main(int argc, char** argv) { return kanvio::ui::run_app(argc, argv, {}); }
