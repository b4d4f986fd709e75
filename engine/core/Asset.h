// Base of loaded content that is not part of the scene: textures, sprites, clips, text, templates.
// Assets are shared by pointer; an asset outlives the bundle it came from while anyone holds it.
#pragma once

#include <memory>
#include <string>

namespace nacre {

class Asset {
public:
    virtual ~Asset() = default;
    // The kind name used in bundles and scene files ("texture", "sprite", "audio", "text", "template", ...).
    virtual const char* kind() const = 0;
    const std::string& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }

private:
    std::string m_name;
};

using AssetPtr = std::shared_ptr<Asset>;

} // namespace nacre
