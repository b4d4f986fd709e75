// Raw bytes from a bundle: configuration, data tables, script source.
#pragma once

#include "engine/core/Asset.h"

#include <memory>
#include <string>

namespace nacre {

class TextAsset : public Asset {
public:
    static constexpr const char* kKind = "text";
    const char* kind() const override { return kKind; }

    TextAsset() = default;
    explicit TextAsset(std::string bytes) : m_bytes(std::move(bytes)) {}

    // The same bytes, read as text or as binary.
    const std::string& text() const { return m_bytes; }
    const std::string& bytes() const { return m_bytes; }

protected:
    void onDestroyed() override
    {
        m_bytes.clear();
        m_bytes.shrink_to_fit();
    }

private:
    std::string m_bytes;
};

using TextAssetPtr = std::shared_ptr<TextAsset>;

} // namespace nacre
