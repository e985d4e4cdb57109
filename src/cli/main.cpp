#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "cli/cli_main.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int rc = corvane::cli::run_cli(args, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
    // Workers still running are abandoned, as when the window closes.
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(rc);
}
