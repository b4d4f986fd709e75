// `nacre bundle list FILE`: prints the entries of a bundle file, main object first, and checks
// that every compressed entry inflates.
#include "tools/nacre/Commands.h"

#include "engine/bundle/BundleFile.h"
#include "engine/core/Files.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <memory>

namespace nacre::tools {

namespace {

int listBundle(const std::string& path)
{
    std::string bytes, reason;
    if (!readFile(path, bytes, &reason)) {
        std::cerr << "nacre bundle list: Failed to load bundle '" << path << "': " << reason << ".\n";
        return 1;
    }
    try {
        BundleFile file = BundleFile::parse(bytes, path);
        // The payload is fetched just for its check and then dropped. Doing this before any output
        // means a BundleError leaves a message on standard error and no half-printed table.
        // Uncompressed entries have nothing to inflate and are passed over.
        for (const auto& e : file.entries())
            if (e.lz4)
                file.payload(bytes, e);
        // Both widths start at 4, the length of the headings "name" and "kind", so a bundle with
        // shorter values, or no entries, still lines up. A longest name of 12 characters makes
        // that column 12 wide.
        size_t nameWidth = 4, kindWidth = 4;
        for (const auto& e : file.entries()) {
            nameWidth = std::max(nameWidth, e.name.size());
            kindWidth = std::max(kindWidth, e.kind.size());
        }
        std::cout << "bundle '" << file.bundleName() << "': " << file.entries().size() << " entries, "
                  << bytes.size() << " bytes\n";
        // A width applies to the next value only, while left and right stay in force, so the
        // widths are set for each column and the alignment is switched twice per row.
        std::cout << std::left << std::setw(int(nameWidth)) << "name" << "  " << std::setw(int(kindWidth)) << "kind"
                  << "  " << std::right << std::setw(10) << "size" << "  " << std::setw(10) << "stored"
                  << "  compression\n";
        // The mark relies on the order of the entries as parsed: the first is the main object.
        bool first = true;
        for (const auto& e : file.entries()) {
            std::cout << std::left << std::setw(int(nameWidth)) << e.name << "  " << std::setw(int(kindWidth)) << e.kind
                      << "  " << std::right << std::setw(10) << e.size << "  " << std::setw(10) << e.storedSize << "  "
                      << (e.lz4 ? "lz4" : "none") << (first ? "  (main)" : "") << "\n";
            first = false;
        }
        return 0;
    } catch (const BundleError& e) {
        std::cerr << "nacre bundle list: " << e.what() << "\n";
        return 1;
    }
}

} // namespace

void addBundleCommand(CLI::App& app, int* status)
{
    auto* cmd = app.add_subcommand("bundle", "Inspect bundle files");
    // Plain `nacre bundle` is refused by the parser, so the parent command needs no callback.
    cmd->require_subcommand(1);
    auto file = std::make_shared<std::string>();
    auto* list = cmd->add_subcommand("list", "Print each entry of a bundle file (name, kind, size, compression)");
    list->add_option("FILE", *file, "Bundle file")->required();
    list->callback([file, status] { *status = listBundle(*file); });
}

} // namespace nacre::tools
