// The subcommands of the nacre tool; each adds itself to the command line.
#pragma once

namespace CLI {
class App;
}

namespace nacre::tools {

// Returns the exit status through *status once the command has run.
void addRunCommand(CLI::App& app, int* status);
// `nacre pack SRC OUT`: builds packaged content.
void addPackCommand(CLI::App& app, int* status);
// `nacre keygen KEY`: makes the key pair that signs content updates.
void addKeygenCommand(CLI::App& app, int* status);
// `nacre bundle list FILE`: shows what a bundle file holds.
void addBundleCommand(CLI::App& app, int* status);
// `nacre api --markdown DIR --luals FILE`: the script API reference and editor stubs.
void addApiCommand(CLI::App& app, int* status);

} // namespace nacre::tools
