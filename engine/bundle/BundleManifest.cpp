/*
 * Reads a dependency manifest from JSON, writes it back and answers which bundles a given one
 * needs. Parsing fills a plain list and wraps it in a manifest once the whole text has passed, so
 * a bad item gives an exception and no half-filled object. The queries search that list and return
 * copies of the names.
 */
#include "engine/bundle/BundleManifest.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

namespace nacre {

std::shared_ptr<BundleManifest> BundleManifest::parse(std::string_view text)
{
    // With exceptions off, malformed text comes back as a discarded value, so bad syntax and a
    // wrong shape end in the same runtime_error.
    nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("bundles") || !json["bundles"].is_array())
        throw std::runtime_error("not a dependency manifest (expected an object with a \"bundles\" array)");
    std::vector<Bundle> bundles;
    for (const auto& item : json["bundles"]) {
        if (!item.is_object() || !item.contains("name") || !item["name"].is_string())
            throw std::runtime_error("a manifest bundle has no \"name\"");
        Bundle b;
        b.name = item["name"].get<std::string>();
        if (item.contains("dependencies")) {
            if (!item["dependencies"].is_array())
                throw std::runtime_error("the dependencies of '" + b.name + "' are not a list");
            for (const auto& d : item["dependencies"]) {
                if (!d.is_string())
                    throw std::runtime_error("a dependency of '" + b.name + "' is not a name");
                b.dependencies.push_back(d.get<std::string>());
            }
        }
        bundles.push_back(std::move(b));
    }
    return std::make_shared<BundleManifest>(std::move(bundles));
}

std::string BundleManifest::toJson() const
{
    // The ordered type keeps insertion order; the plain one would sort the keys and put
    // dependencies ahead of name.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& b : m_bundles)
        list.push_back({{"name", b.name}, {"dependencies", b.dependencies}});
    nlohmann::ordered_json json;
    json["bundles"] = std::move(list);
    return json.dump(1) + "\n";
}

std::vector<std::string> BundleManifest::getAllAssetBundles() const
{
    std::vector<std::string> names;
    names.reserve(m_bundles.size());
    for (const auto& b : m_bundles)
        names.push_back(b.name);
    return names;
}

std::vector<std::string> BundleManifest::getDirectDependencies(std::string_view bundle) const
{
    for (const auto& b : m_bundles)
        if (b.name == bundle)
            return b.dependencies;
    return {};
}

std::vector<std::string> BundleManifest::getAllDependencies(std::string_view bundle) const
{
    // The keys are views into m_bundles. Of two equal names emplace keeps the first, the one
    // getDirectDependencies finds too.
    std::unordered_map<std::string_view, size_t> position;
    for (size_t i = 0; i < m_bundles.size(); ++i)
        position.emplace(m_bundles[i].name, i);
    std::vector<char> reached(m_bundles.size(), 0);
    std::vector<std::string> unknown; // named as a dependency but not listed themselves
    std::vector<std::string_view> pending{bundle};
    while (!pending.empty()) {
        std::string_view current = pending.back();
        pending.pop_back();
        auto it = position.find(current);
        if (it == position.end())
            continue;
        for (const auto& d : m_bundles[it->second].dependencies) {
            auto dep = position.find(d);
            if (dep == position.end()) {
                if (d != bundle && std::find(unknown.begin(), unknown.end(), d) == unknown.end())
                    unknown.push_back(d);
            } else if (!reached[dep->second]) {
                // Marked before it is queued, so no dependency is queued twice and a cycle runs
                // out.
                reached[dep->second] = 1;
                pending.push_back(d);
            }
        }
    }
    std::vector<std::string> result;
    // With c, a, b listed, a needing b, and b needing c and an unlisted x, asking for a gives c,
    // b, x. A cycle can reach the bundle asked about, hence the second test.
    for (size_t i = 0; i < m_bundles.size(); ++i)
        if (reached[i] && m_bundles[i].name != bundle)
            result.push_back(m_bundles[i].name);
    result.insert(result.end(), unknown.begin(), unknown.end());
    return result;
}

} // namespace nacre
