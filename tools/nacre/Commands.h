// The subcommands of the nacre tool; each adds itself to the command line.
#pragma once

#include <cstdint>
#include <string>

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
// `nacre new DIR`: a new game that runs at once.
void addNewCommand(CLI::App& app, int* status);
// `nacre serve DIR`: packed content as a local update server.
void addServeCommand(CLI::App& app, int* status);
// `nacre api --markdown DIR --luals FILE`: the script API reference and editor stubs.
void addApiCommand(CLI::App& app, int* status);

// The texture budget of the loaded app.json ("maxTexturePixels") into pixels, which is left as it
// is when the key is absent. False with a message naming `appJson` when the value is no whole
// number above zero.
bool readTextureBudget(const std::string& appJson, uint64_t& pixels, std::string* error);

} // namespace nacre::tools
