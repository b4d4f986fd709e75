// Time, application, screen, stored settings, web requests and the log in script; `print` writes
// to the engine log.
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Settings.h"
#include "engine/core/Time.h"
#include "engine/lua/EngineBindings.h"
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaState.h"
#include "engine/web/WebRequest.h"

namespace nacre {

namespace {

// print(...) as Lua's own, but into the log: values by tostring, separated by tabs.
int logPrint(lua_State* L)
{
    int n = lua_gettop(L);
    lua_getglobal(L, "tostring");
    lua_pushliteral(L, "");
    for (int i = 1; i <= n; ++i) {
        if (i > 1) {
            lua_pushliteral(L, "\t");
            lua_concat(L, 2);
        }
        lua_pushvalue(L, n + 1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        if (!lua_isstring(L, -1))
            return luaL_error(L, "'tostring' must return a string to 'print'");
        lua_concat(L, 2);
    }
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    return detail::luaGuard(L, 0, [&] {
        Log::info(std::string_view(s, len));
        return 0;
    });
}

} // namespace

void bindRuntimeTypes(LuaState& state)
{
    lua_State* L = state.L();
    lua_pushcfunction(L, logPrint);
    lua_setglobal(L, "print");

    struct TimeLib {};
    LuaClass<TimeLib>(state, "Time")
        .staticProperty<&Time::deltaTime>("deltaTime")
        .staticProperty<&Time::unscaledDeltaTime>("unscaledDeltaTime")
        .staticProperty<&Time::time>("time")
        .staticProperty<&Time::unscaledTime>("unscaledTime")
        .staticProperty<&Time::realtimeSinceStartup>("realtimeSinceStartup")
        .staticProperty<[] { return double(Time::frameCount()); }>("frameCount")
        .staticProperty<&Time::fixedDeltaTime, &Time::setFixedDeltaTime>("fixedDeltaTime")
        .staticProperty<&Time::timeScale, &Time::setTimeScale>("timeScale");

    struct ApplicationLib {};
    LuaClass<ApplicationLib>(state, "Application")
        .function<&Application::quit>("Quit")
        .staticProperty<&Application::targetFrameRate, &Application::setTargetFrameRate>("targetFrameRate")
        .staticProperty<&Application::persistentDataPath>("persistentDataPath")
        .staticProperty<&Application::packagedContentPath>("streamingAssetsPath")
        .staticProperty<&Application::applicationPath>("dataPath")
        .staticProperty<&Application::identifier>("identifier")
        .staticProperty<&Application::version>("version")
        .staticProperty<&Application::platform>("platform")
        .staticProperty<&Application::isFocused>("isFocused");

    struct ScreenLib {};
    LuaClass<ScreenLib>(state, "Screen")
        .staticProperty<&Screen::width>("width")
        .staticProperty<&Screen::height>("height")
        .staticProperty<&Screen::dpi>("dpi")
        .staticProperty<&Screen::fullScreen, &Screen::setFullScreen>("fullScreen")
        .staticProperty<&Screen::sleepTimeout, &Screen::setSleepTimeout>("sleepTimeout")
        .staticProperty<[] { return Screen::NeverSleep; }>("NeverSleep")
        .staticProperty<[] { return Screen::SystemSetting; }>("SystemSetting");

    struct SettingsLib {};
    LuaClass<SettingsLib>(state, "Settings")
        .function<[](const std::string& k) { return Settings::getInt(k); }, &Settings::getInt>("GetInt")
        .function<[](const std::string& k) { return Settings::getFloat(k); }, &Settings::getFloat>("GetFloat")
        .function<[](const std::string& k) { return Settings::getString(k); }, &Settings::getString>("GetString")
        .function<&Settings::setInt>("SetInt")
        .function<&Settings::setFloat>("SetFloat")
        .function<&Settings::setString>("SetString")
        .function<&Settings::hasKey>("HasKey")
        .function<&Settings::deleteKey>("DeleteKey")
        .function<&Settings::deleteAll>("DeleteAll")
        .function<&Settings::save>("Save");

    struct LogLib {};
    LuaClass<LogLib>(state, "Log")
        .function<[](std::string_view s) { Log::info(s); }>("Info")
        .function<[](std::string_view s) { Log::warning(s); }>("Warning")
        .function<[](std::string_view s) { Log::error(s); }>("Error");

    // Web requests: sent at once; scripts wait with coroutine.www(request) and then read it.
    LuaClass<WebRequest>(state, "WebRequest")
        .function<[](const std::string& url) {
            auto r = WebRequest::get(url);
            r->send();
            return r;
        }>("Get")
        .function<[](const std::string& url, const std::string& body) {
            auto r = WebRequest::post(url, body);
            r->send();
            return r;
        }>("Post")
        .function<[](const std::string& url) {
            auto r = WebRequest::fetch(url);
            r->send();
            return r;
        }>("Fetch")
        .method<&WebRequest::abort>("Abort")
        .readonly<&WebRequest::isDone>("isDone")
        .readonly<&WebRequest::url>("url")
        .readonly<&WebRequest::method>("method")
        .readonly<[](const WebRequest& r) { return double(r.responseCode()); }>("responseCode")
        .readonly<[](const WebRequest& r) { return double(r.bytesReceived()); }>("bytesReceived")
        .readonly<&WebRequest::error>("error")
        .readonly<&WebRequest::isNetworkError>("isNetworkError")
        .readonly<&WebRequest::isHttpError>("isHttpError")
        .readonly<&WebRequest::text>("text")
        .readonly<&WebRequest::bytes>("bytes")
        .method<&WebRequest::responseHeader>("GetResponseHeader");
}

void bindEngineTypes(LuaState& state)
{
    bindSceneTypes(state);
    bindAudioTypes(state);
    bindRuntimeTypes(state);
    bindUiTypes(state);
    bindPhysicsTypes(state);
}

} // namespace nacre
