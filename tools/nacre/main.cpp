// The nacre command line: runs applications, builds content, starts games and documents the
// script interface.
#include "tools/nacre/Commands.h"

#include <CLI/CLI.hpp>

#include <iostream>

int main(int argc, char** argv)
{
    CLI::App app{"nacre: a native shell for Lua-scripted games"};
    app.set_version_flag("--version", std::string("nacre ") + NACRE_VERSION);
    app.require_subcommand(0, 1);
    int status = 0;
    nacre::tools::addNewCommand(app, &status);
    nacre::tools::addRunCommand(app, &status);
    nacre::tools::addPackCommand(app, &status);
    nacre::tools::addKeygenCommand(app, &status);
    nacre::tools::addServeCommand(app, &status);
    nacre::tools::addBundleCommand(app, &status);
    nacre::tools::addApiCommand(app, &status);
    app.footer("Exit status: 0 for a clean run; 1 for a usage or setup error (missing application, broken app.json,\n"
               "broken start-up scene); 2 when the game's entry script fails to load or run.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version end here too, with CLI11's status 0; every usage error is 1.
        return app.exit(e) == 0 ? 0 : 1;
    }
    if (argc == 1)
        std::cout << app.help();
    return status;
}
