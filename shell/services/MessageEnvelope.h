// The JSON message envelope that carries host calls, host messages, advert events and compliance
// results: an object with the strings "method_name" and "method_params", in that order.
#pragma once

#include <string>

namespace nacre {

class MessageEnvelope {
public:
    // Compact JSON text. Structured parameters are passed as their own JSON text and travel as one
    // escaped string, never as a nested object. Throws std::runtime_error for text that is not
    // valid UTF-8 (JSON cannot carry it unchanged).
    static std::string build(const std::string& methodName, const std::string& params);
};

} // namespace nacre
