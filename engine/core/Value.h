// A small tree value: what component fields read from and write to scene files, templates,
// copies and debug dumps. Leaves may be assets or scene objects, so that references survive
// copying without a round trip through text.
#pragma once

#include "engine/core/Asset.h"
#include "engine/core/Object.h"

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace nacre {

class SceneObject;

class Value {
public:
    using Array = std::vector<Value>;
    using Members = std::vector<std::pair<std::string, Value>>;
    using Data = std::variant<std::monostate, bool, double, std::string, Array, Members, AssetPtr,
                              Handle<SceneObject>>;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : m_data(b) {}
    Value(int i) : m_data(double(i)) {}
    Value(int64_t i) : m_data(double(i)) {}
    Value(float f) : m_data(double(f)) {}
    Value(double d) : m_data(d) {}
    Value(const char* s) : m_data(std::string(s)) {}
    Value(std::string s) : m_data(std::move(s)) {}
    Value(Array a) : m_data(std::move(a)) {}
    Value(Members m) : m_data(std::move(m)) {}
    Value(AssetPtr a) : m_data(std::move(a)) {}
    Value(Handle<SceneObject> h) : m_data(std::move(h)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(m_data); }
    bool isBool() const { return std::holds_alternative<bool>(m_data); }
    bool isNumber() const { return std::holds_alternative<double>(m_data); }
    bool isString() const { return std::holds_alternative<std::string>(m_data); }
    bool isArray() const { return std::holds_alternative<Array>(m_data); }
    bool isObject() const { return std::holds_alternative<Members>(m_data); }
    bool isAsset() const { return std::holds_alternative<AssetPtr>(m_data); }
    bool isSceneObject() const { return std::holds_alternative<Handle<SceneObject>>(m_data); }

    bool asBool() const { return std::get<bool>(m_data); }
    double asNumber() const { return std::get<double>(m_data); }
    const std::string& asString() const { return std::get<std::string>(m_data); }
    const Array& asArray() const { return std::get<Array>(m_data); }
    Array& asArray() { return std::get<Array>(m_data); }
    const Members& asObject() const { return std::get<Members>(m_data); }
    Members& asObject() { return std::get<Members>(m_data); }
    const AssetPtr& asAsset() const { return std::get<AssetPtr>(m_data); }
    const Handle<SceneObject>& asSceneObject() const { return std::get<Handle<SceneObject>>(m_data); }

    // Member of an object value; null when absent or when this is not an object.
    const Value* find(std::string_view key) const;
    void set(std::string key, Value v);

    const Data& data() const { return m_data; }
    Data& data() { return m_data; }
    // A short description of the kind of value, for error messages.
    const char* typeName() const;

private:
    Data m_data;
};

} // namespace nacre
