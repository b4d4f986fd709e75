// The nacre command line: runs applications and builds content.
#include "tools/nacre/Commands.h"

#include <CLI/CLI.hpp>

#include <iostream>

int main(int argc, char** argv)
{
    CLI::App app{"nacre: a native shell for Lua-scripted games"};
    app.set_version_flag("--version", std::string("nacre ") + NACRE_VERSION);
    app.require_subcommand(0, 1);
    int status = 0;
    nacre::tools::addRunCommand(app, &status);
    nacre::tools::addPackCommand(app, &status);
    nacre::tools::addKeygenCommand(app, &status);
    nacre::tools::addBundleCommand(app, &status);
    nacre::tools::addApiCommand(app, &status);
    CLI11_PARSE(app, argc, argv);
    if (argc == 1)
        std::cout << app.help();
    return status;
}
