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
    // A callback left out becomes an empty Callback made from nullptr, so HttpUtil gets both
    // arguments in every case. The arguments are positional: a script that wants only
    // errorCallback still has to fill the place of callback.
    http.sendRequest(url, message, callback.value_or(nullptr), errorCallback.value_or(nullptr));
}

void sendGet(HttpUtil& http, const std::string& url, std::optional<Callback> callback,
             std::optional<Callback> errorCallback)
{
    http.sendGet(url, callback.value_or(nullptr), errorCallback.value_or(nullptr));
}

// These wrap the shared pointer for the Instance property below. Replacing it only passes the new
// pointer on; nothing here creates a service or destroys the previous one.
HttpUtil* getInstance() { return HttpUtil::Instance(); }
void setInstance(HttpUtil* util) { HttpUtil::setInstance(util); }

} // namespace

void bindHttpTypes(LuaState& state)
{
    // SendPost is registered with function, not method, so it is called without an HttpUtil
    // object, while the two asynchronous requests need one, usually Instance. Because SendPost
    // waits for the reply, the script and whatever called it stand still until then.
    LuaClass<HttpUtil, Behaviour>(state, "HttpUtil", "HTTP requests for scripts: a blocking POST and two asynchronous requests.")
        .function<&HttpUtil::SendPost>("SendPost", "url, content",
                                       "Posts content and waits for the reply text; fails on no reply or a status of 400 or more.")
        .method<&sendRequest>("sendRequest", "url, message, callback: fun(reply: string), errorCallback: fun(error: string)",
                              "Posts message; callback gets the reply text, errorCallback a transport failure.")
        .method<&sendGet>("sendGet", "url, callback: fun(body: string), errorCallback: fun(error: string)",
                          "Gets url; callback gets the body bytes, errorCallback a failure or a status of 400 or more.")
        .staticProperty<&getInstance, &setInstance>("Instance", "The service start-up added; scripts may replace it.");
}

} // namespace nacre
