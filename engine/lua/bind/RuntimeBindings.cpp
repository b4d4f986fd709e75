// Time, application, screen, stored settings, web requests and the log in script; `print` writes
// to the engine log.
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Settings.h"
#include "engine/core/Time.h"
#include "engine/lua/EngineBindings.h"
#include "engine/lua/LuaApi.h"
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaState.h"
#include "engine/web/WebRequest.h"

namespace nacre {

namespace {

// A request a script makes: sent at once, and not holding a headless run's game time still, so a
// game that polls a server keeps its time going.
WebRequestPtr scriptRequest(const char* method, const std::string& url, const std::string* body = nullptr,
                            bool statusIsError = false)
{
    auto r = WebRequest::create(method, url);
    // The body is a pointer so that no body and an empty body stay distinct: a GET passes null and
    // skips setBody, while a POST with empty text still sets one.
    if (body)
        r->setBody(*body);
    r->setStatusIsError(statusIsError);
    r->setHoldsTime(false);
    // Sending comes last, once the body and both flags are set, because the request is under way
    // from here on. The caller gets back a request that has already been sent.
    r->send();
    return r;
}

// print(...) as Lua's own, but into the log: values by tostring, separated by tabs.
int logPrint(lua_State* L)
{
    // The count is taken before anything is pushed. From here the stack holds the arguments at 1
    // to n, tostring at n + 1 and the text built so far at n + 2.
    int n = lua_gettop(L);
    // The global is looked up at the time of the call, so a script that has replaced tostring sees
    // its own version used, as with Lua's print.
    lua_getglobal(L, "tostring");
    // Starting from empty text gives the first lua_concat a left operand, and lets print() without
    // arguments log an empty message.
    lua_pushliteral(L, "");
    for (int i = 1; i <= n; ++i) {
        // The tab goes in front of the second and later values, so none trails. For print("a", 1)
        // the text grows from "" to "a", then "a\t", then "a\t1".
        if (i > 1) {
            lua_pushliteral(L, "\t");
            lua_concat(L, 2);
        }
        // lua_call consumes the function and its argument, so copies of both are pushed. The
        // originals stay in place for the next round, and the result lands right above the text
        // built so far.
        lua_pushvalue(L, n + 1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        // lua_isstring also accepts a number, which lua_concat converts. Anything else, such as
        // nil from a replaced tostring, raises an error here rather than a less clear one in the
        // concatenation.
        if (!lua_isstring(L, -1))
            return luaL_error(L, "'tostring' must return a string to 'print'");
        lua_concat(L, 2);
    }
    // The length is taken along with the pointer, so text with embedded zero bytes is logged
    // whole. The pointer stays valid because the string remains on the stack until the function
    // returns.
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    // Just the logging runs inside the guard. The Lua calls above can leave by a Lua error, and
    // they do so while this frame holds nothing but integers and pointers, so no destructor is
    // skipped.
    return detail::luaGuard(L, 0, [&] {
        Log::info(std::string_view(s, len));
        return 0;
    });
}

} // namespace

void bindRuntimeTypes(LuaState& state)
{
    lua_State* L = state.L();
    // This replaces the standard print for the whole state. Since it is a bare C function set as a
    // global, without the class binder, its signature and help text are registered separately
    // below.
    lua_pushcfunction(L, logPrint);
    lua_setglobal(L, "print");
    luaDescribeGlobal(L, "print", "...: any", "Writes the values to the log, as text separated by tabs.");

    struct TimeLib {};
    // A property given one accessor can be read but not assigned from script; the two with a
    // setter, fixedDeltaTime and timeScale, can be written as well. frameCount goes through a
    // lambda that converts the count to double, Lua's usual number type.
    LuaClass<TimeLib>(state, "Time", "Game time: the frame's step, time since start, the time scale.")
        .staticProperty<&Time::deltaTime>("deltaTime", "Seconds of game time this frame covers.")
        .staticProperty<&Time::unscaledDeltaTime>("unscaledDeltaTime", "This frame's step without the time scale.")
        .staticProperty<&Time::time>("time", "Seconds of game time since the start.")
        .staticProperty<&Time::unscaledTime>("unscaledTime", "Seconds since the start, without the time scale.")
        .staticProperty<&Time::realtimeSinceStartup>("realtimeSinceStartup", "Seconds of the clock since the start.")
        .staticProperty<[] { return double(Time::frameCount()); }>("frameCount", "Frames run so far.")
        .staticProperty<&Time::fixedDeltaTime, &Time::setFixedDeltaTime>("fixedDeltaTime", "The length of a fixed step, in seconds.")
        .staticProperty<&Time::timeScale, &Time::setTimeScale>("timeScale", "How fast game time runs (1: real speed, 0: paused).");

    struct ApplicationLib {};
    LuaClass<ApplicationLib>(state, "Application", "The running application: its paths, identity, frame rate and quitting.")
        .function<&Application::quit>("Quit", "Quits at the end of the frame, with the quit notifications.")
        .staticProperty<&Application::targetFrameRate, &Application::setTargetFrameRate>(
            "targetFrameRate", "The frames per second the player aims at.")
        .staticProperty<&Application::persistentDataPath>("persistentDataPath", "The folder of the device copy and the stored settings.")
        .staticProperty<&Application::packagedContentPath>("streamingAssetsPath", "The packaged content folder.")
        .staticProperty<&Application::applicationPath>("dataPath", "The application directory.")
        .staticProperty<&Application::identifier>("identifier", "The application's id (app.json \"id\").")
        .staticProperty<&Application::version>("version", "The application's version (app.json \"version\").")
        .staticProperty<&Application::platform>("platform", "The platform's name.")
        .staticProperty<&Application::isFocused>("isFocused", "Whether the application has the focus.");

    struct ScreenLib {};
    // NeverSleep and SystemSetting are constants rather than functions, so lambdas wrap them as
    // getters. A script reads them here and assigns one to sleepTimeout in place of a number of
    // seconds.
    LuaClass<ScreenLib>(state, "Screen", "The screen: its size, density, full-screen state and sleep time-out.")
        .staticProperty<&Screen::width>("width", "Its width in pixels.")
        .staticProperty<&Screen::height>("height", "Its height in pixels.")
        .staticProperty<&Screen::dpi>("dpi", "Its pixels per inch.")
        .staticProperty<&Screen::fullScreen, &Screen::setFullScreen>("fullScreen", "Whether the game fills the screen.")
        .staticProperty<&Screen::sleepTimeout, &Screen::setSleepTimeout>(
            "sleepTimeout", "Seconds without input before the screen sleeps; NeverSleep or SystemSetting.")
        .staticProperty<[] { return Screen::NeverSleep; }>("NeverSleep", "The sleep time-out that keeps the screen on.")
        .staticProperty<[] { return Screen::SystemSetting; }>("SystemSetting", "The sleep time-out that follows the system.");

    struct SettingsLib {};
    // Each getter is bound twice because a pointer to a C++ function does not carry its default
    // arguments. The one-argument lambda lets C++ fill in the default, and the plain pointer takes
    // the script's own defaultValue.
    LuaClass<SettingsLib>(state, "Settings", "Stored settings: values by key, kept on the device between runs.")
        .function<[](const std::string& k) { return Settings::getInt(k); }, &Settings::getInt>(
            "GetInt", "key, defaultValue", "The integer stored under key, or defaultValue (0).")
        .function<[](const std::string& k) { return Settings::getFloat(k); }, &Settings::getFloat>(
            "GetFloat", "key, defaultValue", "The number stored under key, or defaultValue (0).")
        .function<[](const std::string& k) { return Settings::getString(k); }, &Settings::getString>(
            "GetString", "key, defaultValue", "The text stored under key, or defaultValue (\"\").")
        .function<&Settings::setInt>("SetInt", "key, value", "Stores an integer under key.")
        .function<&Settings::setFloat>("SetFloat", "key, value", "Stores a number under key.")
        .function<&Settings::setString>("SetString", "key, value", "Stores a text under key.")
        .function<&Settings::hasKey>("HasKey", "key", "Whether a value is stored under key.")
        .function<&Settings::deleteKey>("DeleteKey", "key", "Removes the value stored under key.")
        .function<&Settings::deleteAll>("DeleteAll", "Removes every stored value.")
        .function<&Settings::save>("Save", "Writes the settings to the device now.");

    struct LogLib {};
    // The lambdas narrow each log function to a single text parameter, which gives the binder one
    // exact signature to convert arguments for.
    LuaClass<LogLib>(state, "Log", "The engine log, at its three levels.")
        .function<[](std::string_view s) { Log::info(s); }>("Info", "message", "Logs information.")
        .function<[](std::string_view s) { Log::warning(s); }>("Warning", "message", "Logs a warning.")
        .function<[](std::string_view s) { Log::error(s); }>("Error", "message", "Logs an error.");

    // Web requests: sent at once; scripts wait with coroutine.www(request) and then read it.
    LuaClass<WebRequest, AsyncOperation>(state, "WebRequest", "A web request, sent when made; wait with coroutine.www(request), then read it.")
        .function<[](const std::string& url) { return scriptRequest("GET", url); }>("Get", "url", "Sends a GET request.")
        .function<[](const std::string& url, const std::string& body) {
            // The address refers to the lambda's own parameter, which lives until scriptRequest
            // has returned. statusIsError keeps its default of false, so a POST answered with 404
            // shows up in isHttpError and responseCode, whereas Fetch also fills in error.
            return scriptRequest("POST", url, &body);
        }>("Post", "url, body", "Sends a POST request with the body.")
        .function<[](const std::string& url) { return scriptRequest("GET", url, nullptr, true); }>("Fetch", "url", "Sends a GET whose error is also set, to \"<code> <reason>\", for a status of 400 or more.")
        .method<&WebRequest::abort>("Abort", "Ends the request with the error \"Request aborted\".")
        .readonly<&WebRequest::isDone>("isDone", "Whether it has completed.")
        .readonly<&WebRequest::url>("url", "The URL requested.")
        .readonly<&WebRequest::method>("method", "\"GET\" or \"POST\".")
        .readonly<[](const WebRequest& r) { return double(r.responseCode()); }>("responseCode", "The HTTP status, 0 without a reply.")
        .readonly<[](const WebRequest& r) { return double(r.bytesReceived()); }>("bytesReceived", "Body bytes received so far.")
        .readonly<&WebRequest::error>("error", "What went wrong, or empty.")
        .readonly<&WebRequest::isNetworkError>("isNetworkError", "Whether it failed without a reply.")
        .readonly<&WebRequest::isHttpError>("isHttpError", "Whether the reply's status is 400 or more.")
        .readonly<&WebRequest::text>("text", "The body as text.")
        .readonly<&WebRequest::bytes>("bytes", "The body's bytes.")
        .method<&WebRequest::responseHeader>("GetResponseHeader", "name", "A header of the reply, or empty.");
}

// Runs the binders of all groups on one state. A class has to be registered after the base it
// names, so a new group goes below the groups whose classes it derives from.
void bindEngineTypes(LuaState& state)
{
    bindSceneTypes(state);
    bindResourceTypes(state); // AsyncOperation, the base of the web requests
    bindRenderTypes(state);
    bindCameraTypes(state);
    bindAudioTypes(state);
    bindRuntimeTypes(state);
    bindUiTypes(state);
    bindPhysicsTypes(state);
    bindInputTypes(state);
    bindAnimationTypes(state);
    bindTweenTypes(state);
    bindBridgeToolTypes(state);
}

} // namespace nacre
