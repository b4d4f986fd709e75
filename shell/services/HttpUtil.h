// The HTTP service for scripts: a blocking JSON POST, and an asynchronous GET and JSON POST whose
// replies reach their callbacks on the main thread from routines of this component.
#pragma once

#include "engine/core/Component.h"
#include "engine/core/Routine.h"

#include <functional>
#include <string>

namespace nacre {

class HttpUtil : public Behaviour {
public:
    // Receives the reply (text for a POST, the body bytes for a GET) or the error text.
    using Callback = std::function<void(const std::string&)>;

    // The component start-up added; set when it is created, never cleared. Scripts may replace it.
    static HttpUtil* Instance() { return s_instance.get(); }
    static void setInstance(HttpUtil* util) { s_instance = util; }

    // Blocks until the whole reply has been read and returns it as text. Throws when no reply came
    // or its status is 400 or more.
    static std::string SendPost(const std::string& url, const std::string& content);

    // Start the routines and return at once; at most one of the two callbacks is ever called.
    void sendRequest(const std::string& url, const std::string& message, Callback callback, Callback errorCallback);
    void sendGet(const std::string& url, Callback callback, Callback errorCallback);

    // Any HTTP reply is a success (its body, decoded by the reply's charset, goes to callback);
    // only a transport failure goes to errorCallback.
    Routine SendRequest(std::string url, std::string message, Callback callback, Callback errorCallback);
    // A status of 400 or more is a failure too, reported as "<code> <reason phrase>".
    Routine SendGetRequset(std::string url, Callback callback, Callback errorCallback);

    void awake() override;

private:
    static inline Handle<HttpUtil> s_instance;
};

} // namespace nacre
