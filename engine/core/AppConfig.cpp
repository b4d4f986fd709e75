#include "engine/core/AppConfig.h"

#include "engine/core/Files.h"

#include <nlohmann/json.hpp>

namespace nacre {

namespace {

Value g_root = Value::Members{};

Value fromJson(const nlohmann::json& j)
{
    switch (j.type()) {
    case nlohmann::json::value_t::boolean: return j.get<bool>();
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return j.get<double>();
    case nlohmann::json::value_t::string: return j.get<std::string>();
    case nlohmann::json::value_t::array: {
        Value::Array a;
        for (auto& e : j)
            a.push_back(fromJson(e));
        return a;
    }
    case nlohmann::json::value_t::object: {
        Value::Members m;
        for (auto& [k, v] : j.items())
            m.emplace_back(k, fromJson(v));
        return m;
    }
    default: return Value();
    }
}

} // namespace

bool AppConfig::loadText(const std::string& text, const std::string& source, std::string* error)
{
    try {
        auto j = nlohmann::json::parse(text);
        if (!j.is_object()) {
            if (error)
                *error = "Failed to read '" + source + "': expected a JSON object.";
            return false;
        }
        g_root = fromJson(j);
        return true;
    } catch (const nlohmann::json::parse_error& e) {
        if (error)
            *error = "Failed to read '" + source + "': broken JSON: " + e.what() + ".";
        return false;
    }
}

bool AppConfig::load(const std::string& path, std::string* error)
{
    std::string text, reason;
    if (!readFile(path, text, &reason)) {
        if (error)
            *error = "Failed to read '" + path + "': " + reason + ".";
        return false;
    }
    return loadText(text, path, error);
}

void AppConfig::reset() { g_root = Value::Members{}; }

const Value& AppConfig::root() { return g_root; }

const Value* AppConfig::find(std::string_view path)
{
    const Value* v = &g_root;
    while (v && !path.empty()) {
        size_t dot = path.find('.');
        v = v->find(path.substr(0, dot));
        path = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
    }
    return v;
}

std::string AppConfig::getString(std::string_view path, const std::string& fallback)
{
    const Value* v = find(path);
    return v && v->isString() ? v->asString() : fallback;
}

double AppConfig::getNumber(std::string_view path, double fallback)
{
    const Value* v = find(path);
    return v && v->isNumber() ? v->asNumber() : fallback;
}

bool AppConfig::getBool(std::string_view path, bool fallback)
{
    const Value* v = find(path);
    return v && v->isBool() ? v->asBool() : fallback;
}

} // namespace nacre
