// The dependency manifest of a content folder: every bundle of the folder with the bundles it
// refers to directly. It is the main object of the bundle named after the folder.
#pragma once

#include "engine/core/Asset.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nacre {

class BundleManifest : public Asset {
public:
    static constexpr const char* kKind = "manifest";
    const char* kind() const override { return kKind; }
    // The entry name under which the packer stores the manifest.
    static constexpr const char* kEntryName = "manifest";

    struct Bundle {
        std::string name;
        std::vector<std::string> dependencies; // direct, sorted
    };

    BundleManifest() = default;
    explicit BundleManifest(std::vector<Bundle> bundles) : m_bundles(std::move(bundles)) {}

    // The stored form: {"bundles": [{"name": ..., "dependencies": [...]}, ...]}. Throws
    // std::runtime_error with the reason when the text is not such a manifest.
    static std::shared_ptr<BundleManifest> parse(std::string_view json);
    std::string toJson() const;

    // Every bundle, in manifest order.
    std::vector<std::string> getAllAssetBundles() const;
    // Empty for a bundle the manifest does not know.
    std::vector<std::string> getDirectDependencies(std::string_view bundle) const;
    // Direct and indirect dependencies in manifest order, without the bundle itself; cycles end.
    std::vector<std::string> getAllDependencies(std::string_view bundle) const;
    const std::vector<Bundle>& bundles() const { return m_bundles; }

private:
    std::vector<Bundle> m_bundles;
};

using BundleManifestPtr = std::shared_ptr<BundleManifest>;

} // namespace nacre
