// The subcommands of the nacre tool; each adds itself to the command line.
#pragma once

namespace CLI {
class App;
}

namespace nacre::tools {

// Returns the exit status through *status once the command has run.
void addRunCommand(CLI::App& app, int* status);

} // namespace nacre::tools
