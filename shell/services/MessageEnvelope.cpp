/*
 * Packs a method name and its parameter text into one JSON object, turning the library's encoding
 * error into a std::runtime_error that names the method.
 */
#include "shell/services/MessageEnvelope.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace nacre {

std::string MessageEnvelope::build(const std::string& methodName, const std::string& params)
{
    nlohmann::ordered_json envelope;
    envelope["method_name"] = methodName;
    envelope["method_params"] = params;
    try {
        return envelope.dump();
    } catch (const nlohmann::json::type_error&) {
        throw std::runtime_error("cannot build the message envelope of '" + methodName +
                                 "': its text is not valid UTF-8");
    }
}

} // namespace nacre
