// Templates: parsed scene-object trees (a bundle entry, or each top-level object of a scene
// file) that can be copied into the scene any number of times; and copies of live objects.
#pragma once

#include "engine/core/Asset.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nacre {

class SceneObject;
class Node;

struct AssetReference {
    std::string bundle; // empty: the bundle (or folder) the template came from
    std::string name;
    std::string kind;   // "sprite", "texture", "audio", "text", "template", ... or empty
};

using AssetResolver = std::function<AssetPtr(const AssetReference&)>;

struct LoadContext {
    std::string source;        // file or bundle entry, for messages
    std::string defaultBundle; // what a reference without "bundle" means
    AssetResolver resolver;    // none: references are recorded but left empty, quietly
};

namespace detail {
struct NodeDesc;
}

class Template : public Asset {
public:
    static constexpr const char* kKind = "template";
    const char* kind() const override { return kKind; }

    // Parses one node of the scene-object format. Asset references resolve now, through the
    // context's resolver. Returns null with the reason in *error (naming the source and path).
    static std::shared_ptr<Template> parse(std::string_view json, const LoadContext& context, std::string* error);
    // As parse, for an already parsed tree (used by scene files, which hold several roots).
    static std::shared_ptr<Template> fromDesc(std::shared_ptr<const detail::NodeDesc> root, std::string source);

    // A new object tree under parent (root when null). Null, with an error log line naming the
    // object path and field, when a field value does not fit.
    SceneObject* instantiate(Node* parent = nullptr, std::string* error = nullptr) const;

    const std::string& rootName() const;
    const std::string& source() const { return m_source; }
    // Every asset reference in the tree, resolved or not (the packer computes dependencies from them).
    const std::vector<AssetReference>& references() const { return m_references; }

private:
    std::shared_ptr<const detail::NodeDesc> m_root;
    std::string m_source;
    std::vector<AssetReference> m_references;
};

// A deep copy of a live object with its components and children; references into the copied
// tree point at the copy. The copy sits under parent with the original's local placement, or,
// with no parent, at the root with the original's world position.
SceneObject* instantiate(const SceneObject& original, Node* parent = nullptr);

// The object tree in the scene-object format, for debugging and tests.
std::string dumpObject(const SceneObject& object);

} // namespace nacre
