// The script face of the HTTP service: the blocking POST and the two asynchronous requests.
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaDelegate.h"
#include "engine/lua/LuaState.h"
#include "shell/script/ShellBindings.h"
#include "shell/services/HttpUtil.h"

#include <optional>

namespace nacre {

namespace {

using Callback = HttpUtil::Callback;

// Callbacks are optional and may be left out at the end.
void sendRequest(HttpUtil& http, const std::string& url, const std::string& message, std::optional<Callback> callback,
                 std::optional<Callback> errorCallback)
{
    http.sendRequest(url, message, callback.value_or(nullptr), errorCallback.value_or(nullptr));
}

void sendGet(HttpUtil& http, const std::string& url, std::optional<Callback> callback,
             std::optional<Callback> errorCallback)
{
    http.sendGet(url, callback.value_or(nullptr), errorCallback.value_or(nullptr));
}

HttpUtil* getInstance() { return HttpUtil::Instance(); }
void setInstance(HttpUtil* util) { HttpUtil::setInstance(util); }

} // namespace

void bindHttpTypes(LuaState& state)
{
    LuaClass<HttpUtil, Behaviour>(state, "HttpUtil")
        .function<&HttpUtil::SendPost>("SendPost")
        .method<&sendRequest>("sendRequest")
        .method<&sendGet>("sendGet")
        .staticProperty<&getInstance, &setInstance>("Instance");
}

} // namespace nacre
