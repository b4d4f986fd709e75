// Where a response body goes instead of memory: a consumer called on the network thread, for
// bodies that are written and digested elsewhere (content downloads hand them to workers).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nacre {

class WebBodySink {
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;
    virtual ~WebBodySink() = default;
    // Once, before the first body byte: the final response's status (0 for files) and headers,
    // and the byte of the resource the body starts at: the one WebRequest::setRange asked for
    // when the reply continues there (a 206 whose Content-Range the transport has checked), else
    // 0. Returning false ends the request with error().
    virtual bool begin(long status, uint64_t from, const Headers& headers) = 0;
    // Each piece of the body in order; returning false ends the request with error().
    virtual bool write(std::string_view chunk) = 0;
    virtual std::string error() const = 0;
    // Once, when the transfer is over (begin() may not have come): `complete` tells that it
    // succeeded. The request is handed to the main thread right after, so a sink that finishes
    // its own work from here is often done in the same frame.
    virtual void end(bool /*complete*/) {}
};

} // namespace nacre
