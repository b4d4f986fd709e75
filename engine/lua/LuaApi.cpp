/*
 * Collects what scripts can see of the engine and turns it into a checked, ordered description.
 * Binding code reaches the record through a pointer stored in the Lua registry and adds members
 * one at a time, with repeated registrations merged. Once everything is registered, resolve joins
 * the signatures derived from C++ types with the names and types written in the registration text,
 * and returns the gaps it finds as messages. Sorted order and complete types can be relied on only
 * after that call.
 */
#include "engine/lua/LuaApi.h"

#include "engine/core/Strings.h"
#include "engine/lua/LuaRegistry.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace nacre {

namespace {

// Only the address matters: it is a registry key that no other code can produce by accident.
char kApiKey;

// Splits at commas outside parentheses, so "f: fun(a: A, b: B)" stays one piece.
std::vector<std::string_view> splitList(std::string_view s)
{
    // The pieces are views into s and stay valid only as long as its text. Empty pieces are
    // dropped, so "a, , b" gives two.
    std::vector<std::string_view> out;
    int depth = 0;
    size_t start = 0;
    // Runs one step past the last character so that the final piece is closed without a trailing
    // comma.
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i < s.size() && s[i] == '(')
            ++depth;
        else if (i < s.size() && s[i] == ')')
            --depth;
        else if (i == s.size() || (s[i] == ',' && depth == 0)) {
            std::string_view piece = trim(s.substr(start, i - start));
            if (!piece.empty())
                out.push_back(piece);
            start = i + 1;
        }
    }
    return out;
}

// "Node?" is nullable Node.
LuaApiType parseType(std::string_view s)
{
    s = trim(s);
    if (!s.empty() && s.back() == '?')
        return {std::string(trim(s.substr(0, s.size() - 1))), true};
    return {std::string(s)};
}

// One piece of a registration's parameter text. An empty type means that none was written, which
// keeps the C++ type for bound functions and is a problem for hand-written ones.
struct Token {
    std::string name;
    bool optional = false;
    std::optional<LuaApiType> type;
};

// Reads "name?: type?". The mark on the name says the argument may be left out, the one on the
// type that it may be nil. "speed?: number" gives speed, optional, of type number.
Token parseParam(std::string_view s)
{
    Token t;
    // The first colon ends the name, so those inside "f: fun(a: A)" remain in the type. Without a
    // colon the whole piece is the name.
    size_t colon = s.find(':');
    std::string_view name = trim(s.substr(0, colon));
    if (!name.empty() && name.back() == '?') {
        t.optional = true;
        name = trim(name.substr(0, name.size() - 1));
    }
    t.name = std::string(name);
    if (colon != std::string_view::npos)
        t.type = parseType(s.substr(colon + 1));
    return t;
}

// The arrow that separates parameters from results, outside any "fun(...): R".
size_t findArrow(std::string_view s)
{
    int depth = 0;
    // Comparing i + 1 with the size keeps the look-ahead in range and handles empty text without
    // underflow.
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        if (s[i] == '(')
            ++depth;
        else if (s[i] == ')')
            --depth;
        else if (depth == 0 && s[i] == '-' && s[i + 1] == '>')
            return i;
    }
    return std::string_view::npos;
}

bool isIdentifier(const std::string& s)
{
    static const std::set<std::string> keywords = {"and",  "break", "do",     "else", "elseif", "end",   "false",
                                                   "for",  "function", "if",  "in",   "local",  "nil",   "not",
                                                   "or",   "repeat", "return", "then", "true",  "until", "while"};
    // The vararg marker is no identifier but is valid as a parameter.
    if (s == "...")
        return true;
    // The cast matters because the character functions are undefined for negative values, which a
    // plain char can hold for non-ASCII bytes.
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0])) || keywords.count(s))
        return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// Gives the rank of each kind in the sorted member list; resolve compares ranks before names.
int kindOrder(LuaApiMember::Kind k)
{
    switch (k) {
    case LuaApiMember::Kind::Value: return 0;
    case LuaApiMember::Kind::Property: return 1;
    case LuaApiMember::Kind::Delegate: return 2;
    case LuaApiMember::Kind::Function: return 3;
    case LuaApiMember::Kind::Method: return 4;
    case LuaApiMember::Kind::Operator: return 5;
    }
    return 6;
}

} // namespace

void LuaApi::attach(lua_State* L, LuaApi* api)
{
    // The state keeps a bare pointer and doesn't own the record, so the record has to outlive its
    // use there. Passing null stores nil, which detaches it.
    if (api)
        lua_pushlightuserdata(L, api);
    else
        lua_pushnil(L);
    detail::luaSetRegistry(L, &kApiKey);
}

LuaApi* LuaApi::of(lua_State* L)
{
    // lua_touserdata gives null for nil, so a state without a record yields null. The pop leaves
    // the stack as it was.
    detail::luaPushRegistry(L, &kApiKey);
    auto* api = static_cast<LuaApi*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return api;
}

// Finds a class or creates it. kind counts only on creation, so a class first made by add keeps
// the default kind. Classes are held by unique_ptr, so the returned reference survives later
// additions.
LuaApiClass& LuaApi::cls(std::string_view name, LuaApiClass::Kind kind)
{
    for (auto& c : m_classes)
        if (c->name == name)
            return *c;
    auto c = std::make_unique<LuaApiClass>();
    c->name = std::string(name);
    // The empty name stands for the globals, whatever kind was asked for.
    c->kind = name.empty() ? LuaApiClass::Kind::Globals : kind;
    m_classes.push_back(std::move(c));
    return *m_classes.back();
}

LuaApiMember& LuaApi::add(std::string_view className, LuaApiMember member)
{
    LuaApiClass& c = cls(className);
    for (auto& m : c.members) {
        // A static and an instance member of the same name are kept apart, as are members of
        // different kinds.
        if (m.name != member.name || m.kind != member.kind || m.isStatic != member.isStatic)
            continue;
        // A setter completes its getter; a member bound again takes the later registration.
        m.writable = m.writable || member.writable;
        // Empty fields of the later registration don't erase what is there, so a setter added
        // without text leaves the getter's description alone.
        if (member.describe)
            m.describe = member.describe;
        if (!member.text.empty())
            m.text = member.text;
        if (!member.paramNames.empty())
            m.paramNames = member.paramNames;
        return m;
    }
    c.members.push_back(std::move(member));
    return c.members.back();
}

// Problems are gathered, not thrown, so one run reports them all. It also reorders the members, so
// references obtained from add shouldn't be used afterwards.
std::vector<std::string> LuaApi::resolve()
{
    std::vector<std::string> problems;
    for (auto& cp : m_classes) {
        LuaApiClass& c = *cp;
        if (c.kind != LuaApiClass::Kind::Globals && c.text.empty())
            problems.push_back(c.name + ": no description");
        for (auto& m : c.members) {
            std::string where = (c.name.empty() ? "" : c.name + ".") + m.name;
            auto problem = [&](const std::string& what) { problems.push_back(where + ": " + what); };
            if (m.text.empty() && m.kind != LuaApiMember::Kind::Value)
                problem("no description");

            bool callable = m.kind != LuaApiMember::Kind::Property && m.kind != LuaApiMember::Kind::Value;
            std::string_view spec = m.paramNames;
            size_t arrow = findArrow(spec);
            std::vector<Token> tokens;
            for (auto piece : splitList(spec.substr(0, arrow)))
                tokens.push_back(parseParam(piece));
            // Separates two cases: with no arrow the derived results stand, while an arrow with
            // nothing after it means that there are no results.
            std::optional<std::vector<LuaApiType>> results;
            if (arrow != std::string_view::npos) {
                results.emplace();
                for (auto piece : splitList(spec.substr(arrow + 2)))
                    results->push_back(parseType(piece));
            }

            // Describers append, so without this a second run would list each overload twice.
            m.overloads.clear();
            if (m.describe)
                m.describe(m);
            if (!callable)
                continue;
            if (!m.describe) {
                // Hand-written: the registration spells everything out.
                LuaApiSignature sig;
                // "a: number, b?: string -> boolean" becomes two parameters, the second optional,
                // with boolean filled in as the result further down.
                for (auto& t : tokens) {
                    if (!t.type)
                        problem("parameter '" + t.name + "' needs a type (\"" + t.name + ": type\")");
                    sig.params.push_back({t.name, t.type.value_or(LuaApiType{"any"}), t.optional});
                }
                m.overloads.push_back(std::move(sig));
            } else {
                // One list of names serves all overloads, so it has to match the longest. With
                // overloads of one and three parameters, three names are expected and the short
                // one uses the first.
                size_t most = 0;
                for (auto& sig : m.overloads)
                    most = std::max(most, sig.params.size());
                if (tokens.size() != most)
                    problem(std::to_string(tokens.size()) + " parameter name" + (tokens.size() == 1 ? "" : "s") +
                            " for " + std::to_string(most) + " parameter" + (most == 1 ? "" : "s"));
                for (auto& sig : m.overloads)
                    for (size_t i = 0; i < sig.params.size() && i < tokens.size(); ++i) {
                        sig.params[i].name = tokens[i].name;
                        // The text can make a parameter optional but can't make an optional one
                        // required.
                        sig.params[i].optional = sig.params[i].optional || tokens[i].optional;
                        if (tokens[i].type)
                            sig.params[i].type = *tokens[i].type;
                    }
            }
            if (results)
                for (auto& sig : m.overloads)
                    sig.results = *results;
            for (auto& sig : m.overloads) {
                for (size_t i = 0; i < sig.params.size(); ++i) {
                    auto& p = sig.params[i];
                    // An unnamed parameter gets its position as a name, such as p2 for the second.
                    if (p.name.empty())
                        p.name = "p" + std::to_string(i + 1);
                    else if (!isIdentifier(p.name))
                        problem("parameter name '" + p.name + "' is not a Lua name");
                    // Falls back to any after reporting, so the description stays usable despite
                    // the problem.
                    if (p.type.name.empty()) {
                        problem("parameter '" + p.name + "' has a type without a script name");
                        p.type.name = "any";
                    }
                }
                for (auto& r : sig.results)
                    if (r.name.empty()) {
                        problem("a result has a type without a script name");
                        r.name = "any";
                    }
            }
        }
        // Properties need their own pass because the loop above leaves them before its type
        // checks.
        for (auto& m : c.members)
            if (m.kind == LuaApiMember::Kind::Property && m.type.name.empty()) {
                problems.push_back((c.name.empty() ? "" : c.name + ".") + m.name + ": type without a script name");
                m.type.name = "any";
            }
        // Orders by kind, then values by their number and the rest by name. The stable sort keeps
        // a static and an instance member of equal name and kind in the order they were added.
        std::stable_sort(c.members.begin(), c.members.end(), [](const LuaApiMember& a, const LuaApiMember& b) {
            if (kindOrder(a.kind) != kindOrder(b.kind))
                return kindOrder(a.kind) < kindOrder(b.kind);
            if (a.kind == LuaApiMember::Kind::Value)
                return a.value < b.value;
            return a.name < b.name;
        });
    }
    return problems;
}

std::vector<const LuaApiClass*> LuaApi::sorted() const
{
    // The pointers are borrowed from this record. The globals, having an empty name, come first.
    std::vector<const LuaApiClass*> out;
    for (auto& c : m_classes)
        out.push_back(c.get());
    std::sort(out.begin(), out.end(), [](const LuaApiClass* a, const LuaApiClass* b) { return a->name < b->name; });
    return out;
}

const LuaApiClass* LuaApi::find(std::string_view name) const
{
    // Unlike cls, a missing name gives null and creates nothing.
    for (auto& c : m_classes)
        if (c->name == name)
            return c.get();
    return nullptr;
}

void luaDescribeGlobal(lua_State* L, std::string_view name, const char* params, const char* text)
{
    // Without an attached record this does nothing, so registration code can call it in any state.
    // Null texts are stored as empty ones.
    LuaApi* api = LuaApi::of(L);
    if (!api)
        return;
    LuaApiMember m;
    m.kind = LuaApiMember::Kind::Function;
    m.name = std::string(name);
    m.paramNames = params ? params : "";
    m.text = text ? text : "";
    m.isStatic = true;
    api->add("", std::move(m));
}

std::string luaApiTypeText(const LuaApiType& type)
{
    // any and nil already include nil, so they get no mark.
    if (!type.nullable || type.name == "any" || type.name == "nil")
        return type.name;
    // Node becomes "Node?" and Node[] becomes "Node[]?", but "fun(a: A): B" becomes "fun(a: A):
    // B|nil", since its parentheses, colons and spaces fail the test.
    bool simple = std::all_of(type.name.begin(), type.name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '[' || c == ']';
    });
    return simple ? type.name + "?" : type.name + "|nil";
}

} // namespace nacre
