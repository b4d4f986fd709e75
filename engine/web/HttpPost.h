// The blocking HTTP POST that scripts call: sends a body and returns the reply's text, stalling the
// calling thread until the whole reply has been read.
#pragma once

#include <stdexcept>
#include <string>

namespace nacre {

class HttpPostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class HttpPost {
public:
    // Sends `body` with the given Content-Type and returns the reply body as UTF-8 text (decoded by
    // its byte-order mark when it has one). Throws HttpPostError naming the URL when no reply comes
    // or the reply's status is 400 or more. The transport's connect and stall timeouts, minimum rate
    // and body size limit apply, so a dead or hostile server cannot hang the caller.
    static std::string send(const std::string& url, const std::string& body,
                            const std::string& contentType = "application/json");
};

} // namespace nacre
