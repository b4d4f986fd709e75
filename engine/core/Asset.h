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

    // Unloading a bundle together with the objects taken from it destroys them: holders keep a
    // valid pointer but must treat the asset as gone (an image shows nothing, a clip plays nothing).
    bool isDestroyed() const { return m_destroyed; }
    void destroy()
    {
        if (m_destroyed)
            return;
        m_destroyed = true;
        onDestroyed();
    }

protected:
    // Frees the asset's data; runs once.
    virtual void onDestroyed() {}

private:
    std::string m_name;
    bool m_destroyed = false;
};

using AssetPtr = std::shared_ptr<Asset>;

} // namespace nacre
