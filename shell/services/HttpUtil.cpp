/*
 * Sends HTTP requests for scripts, either blocking or as routines that wait for the reply and then
 * call one callback. sendRequest and sendGet start the matching routine, which ends in reportReply
 * or reportError. The two routines judge failure differently, so the same reply can reach
 * different callbacks.
 */
#include "shell/services/HttpUtil.h"

#include "engine/core/Log.h"
#include "engine/web/HttpPost.h"
#include "engine/web/WebRequest.h"

namespace nacre {

namespace {

void reportError(const std::string& error, HttpUtil::Callback& errorCallback)
{
    Log::info("http 请求错误:" + error);
    if (errorCallback) {
        // Dropped before the call returns: the reference is released even when the script fails.
        auto call = std::move(errorCallback);
        // A moved-from std::function has an unspecified state, so it is emptied explicitly.
        errorCallback = nullptr;
        call(error);
    }
}

void reportReply(const std::string& reply, HttpUtil::Callback& callback)
{
    if (callback) {
        auto call = std::move(callback);
        callback = nullptr;
        call(reply);
    }
}

} // namespace

// The most recently awakened component takes over as the shared instance.
void HttpUtil::awake() { s_instance = this; }

std::string HttpUtil::SendPost(const std::string& url, const std::string& content)
{
    return HttpPost::send(url, content, "application/json");
}

void HttpUtil::sendRequest(const std::string& url, const std::string& message, Callback callback,
                           Callback errorCallback)
{
    startRoutine(SendRequest(url, message, std::move(callback), std::move(errorCallback)));
}

void HttpUtil::sendGet(const std::string& url, Callback callback, Callback errorCallback)
{
    startRoutine(SendGetRequset(url, std::move(callback), std::move(errorCallback)));
}

// The parameters are taken by value because the routine outlives the call that started it;
// references to the caller's strings would dangle by the time the reply arrives.
Routine HttpUtil::SendRequest(std::string url, std::string message, Callback callback, Callback errorCallback)
{
    // Script strings are already UTF-8 bytes.
    auto request = WebRequest::create("POST", std::move(url));
    request->setBody(std::move(message));
    request->setHeader("Content-Type", "application/json;charset=utf-8");
    request->setHoldsTime(false); // a game that polls its server keeps its game time going
    request->send();
    co_await request;
    if (request->isNetworkError())
        reportError(request->error(), errorCallback);
    else
        reportReply(request->text(), callback);
}

Routine HttpUtil::SendGetRequset(std::string url, Callback callback, Callback errorCallback)
{
    auto www = WebRequest::create("GET", std::move(url));
    www->setStatusIsError(true);
    www->setHoldsTime(false);
    www->send();
    co_await www;
    // Testing the error text, not isNetworkError(), also catches bad statuses. A 404 reply goes to
    // errorCallback here, while SendRequest hands its body to callback.
    if (!www->error().empty())
        reportError(www->error(), errorCallback);
    else
        reportReply(www->bytes(), callback);
}

} // namespace nacre
