/*
 * Holds the application's settings as one process-wide tree of values and answers lookups by
 * dotted path. A load parses JSON and replaces the whole tree; the typed getters walk it on each
 * call and fall back when a value is absent or of another type. Checking is a separate step after
 * a load: it compares the tree with the key table and may rewrite values in place, so readers see
 * settled values only once it has run. No lock guards the tree.
 */
#include "engine/core/AppConfig.h"

#include "engine/core/Files.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace nacre {

namespace {

Value g_root = Value::Members{};

// Converts depth first. Numbers of all JSON types become doubles, so integers beyond 2^53 can lose
// their last digits, and null becomes an empty Value. The library keeps object members sorted by
// name, so the file's order is lost.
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

const char* kindName(AppConfigKey::Kind k)
{
    switch (k) {
    case AppConfigKey::Kind::Text: return "a string";
    case AppConfigKey::Kind::Number: return "a number";
    case AppConfigKey::Kind::Flag: return "true or false";
    case AppConfigKey::Kind::List: return "a list";
    case AppConfigKey::Kind::Table:
    case AppConfigKey::Kind::Free: return "an object";
    }
    return "a value";
}

const char* typeName(const Value& v)
{
    if (v.isString())
        return "a string";
    if (v.isNumber())
        return "a number";
    if (v.isBool())
        return "true or false";
    if (v.isArray())
        return "a list";
    if (v.isObject())
        return "an object";
    return "null";
}

bool fits(const Value& v, AppConfigKey::Kind k)
{
    switch (k) {
    case AppConfigKey::Kind::Text: return v.isString();
    case AppConfigKey::Kind::Number: return v.isNumber();
    case AppConfigKey::Kind::Flag: return v.isBool();
    case AppConfigKey::Kind::List: return v.isArray();
    case AppConfigKey::Kind::Table:
    case AppConfigKey::Kind::Free: return v.isObject();
    }
    return false;
}

// Edits needed to turn a into b, for suggesting the key a typo meant.
size_t distance(std::string_view a, std::string_view b)
{
    // One row of the edit table is enough: before pass i, row[j] is the cost of turning the first
    // i - 1 letters of a into the first j of b, and diagonal saves the entry that the pass has
    // just overwritten. Case is ignored, so "Width" and "width" are 0 apart, while "widht" and
    // "width" are 2 apart.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t up = row[j];
            bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) == std::tolower(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

const AppConfigKey* keyAt(std::string_view path)
{
    for (auto& k : AppConfig::keys())
        if (path == k.path)
            return &k;
    return nullptr;
}

// Checks one level and calls itself for nested tables. The value passed in must be an object;
// prefix is its dotted path, empty at the top.
void checkMembers(Value& table, const std::string& prefix, AppConfig::Check& out)
{
    for (auto& [name, value] : table.asObject()) {
        std::string path = prefix.empty() ? name : prefix + "." + name;
        const AppConfigKey* key = keyAt(path);
        if (!key) {
            // The closest key at the same level, if it is close enough to be the one meant.
            const char* best = nullptr;
            size_t bestDistance = 0;
            for (auto& k : AppConfig::keys()) {
                std::string_view kp = k.path;
                size_t dot = kp.rfind('.');
                if ((dot == std::string_view::npos ? std::string_view() : kp.substr(0, dot)) != prefix)
                    continue;
                size_t d = distance(name, dot == std::string_view::npos ? kp : kp.substr(dot + 1));
                if (!best || d < bestDistance)
                    best = k.path, bestDistance = d;
            }
            std::string warning = "unknown key '" + path + "'";
            // Short names may be 2 edits off, longer ones a third of their length, so 4 for 12
            // letters. "screen.widht" is 2 from "width" and gets the suggestion 'screen.width'.
            if (best && bestDistance <= std::max<size_t>(2, name.size() / 3))
                warning += std::string("; did you mean '") + best + "'?";
            out.warnings.push_back(warning);
            continue;
        }
        // The type is checked before anything else because a settle function reads the value as
        // its own kind and the nested call needs an object.
        if (!fits(value, key->kind)) {
            out.errors.push_back("'" + path + "' must be " + kindName(key->kind) + ", not " + typeName(value));
            continue;
        }
        if (key->settle) {
            std::string note = key->settle(value);
            if (!note.empty())
                out.warnings.push_back(note);
        }
        if (key->kind == AppConfigKey::Kind::Table)
            checkMembers(value, path, out);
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
        // Reached only after a good parse, so a failed load keeps the earlier settings. Pointers
        // from find() must not be kept across this assignment.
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
    // Each pass takes one name off the front: "screen.width" looks up "screen", then "width"
    // inside it. A missing step ends the walk with null, and an empty path gives the root.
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

// Settling happens in the live tree, not in a copy. Each message gets the source in front, as in
// "app.json: unknown key 'x'".
AppConfig::Check AppConfig::check(const std::string& source)
{
    Check out;
    checkMembers(g_root, "", out);
    for (auto* list : {&out.errors, &out.warnings})
        for (auto& line : *list)
            line = source + ": " + line;
    return out;
}

bool AppConfig::getBool(std::string_view path, bool fallback)
{
    const Value* v = find(path);
    return v && v->isBool() ? v->asBool() : fallback;
}

} // namespace nacre
