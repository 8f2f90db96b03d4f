// The front end's own sources, built into the test program so that its pure parts (option
// parsing, path and text helpers) can be tested directly. main.cpp stays out.
#include "../../cli/cli_app.cpp"
#include "../../cli/console_view.cpp"
#include "../../cli/options.cpp"
