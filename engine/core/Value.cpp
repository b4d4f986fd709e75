/*
 * Object members are a plain list searched in order, so lookups are linear and insertion order is
 * kept.
 */
#include "engine/core/Value.h"

namespace nacre {

const Value* Value::find(std::string_view key) const
{
    if (!isObject())
        return nullptr;
    for (auto& [k, v] : asObject())
        if (k == key)
            return &v;
    return nullptr;
}

void Value::set(std::string key, Value v)
{
    // Any other kind of value, null included, is discarded and becomes an empty object.
    if (!isObject())
        m_data = Members{};
    for (auto& [k, old] : asObject()) {
        if (k == key) {
            old = std::move(v);
            return;
        }
    }
    asObject().emplace_back(std::move(key), std::move(v));
}

const char* Value::typeName() const
{
    // The numbers follow the order of alternatives in Data; change both together.
    switch (m_data.index()) {
    case 0: return "null";
    case 1: return "a boolean";
    case 2: return "a number";
    case 3: return "a string";
    case 4: return "an array";
    case 5: return "an object";
    case 6: return "an asset";
    case 7: return "a scene object";
    }
    return "unknown";
}

} // namespace nacre
