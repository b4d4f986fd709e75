// The host bridge's JSON message envelope: any method name and parameter text either travels
// unchanged inside one envelope, or is refused as text JSON cannot carry.
#include "FuzzCommon.h"

#include "shell/services/MessageEnvelope.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

using namespace nacre;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The method name up to the first NUL, the parameters after it.
    std::string_view all = fuzz::bytes(data, size);
    size_t cut = all.find('\0');
    std::string name(all.substr(0, cut));
    std::string params(cut == std::string_view::npos ? std::string_view() : all.substr(cut + 1));
    std::string envelope;
    try {
        envelope = MessageEnvelope::build(name, params);
    } catch (const std::runtime_error&) {
        return 0; // not UTF-8: refused, which is the answer for such text
    }
    // Both members, in order, as strings holding exactly what was given.
    auto j = nlohmann::ordered_json::parse(envelope);
    if (!j.is_object() || j.size() != 2 || j.begin().key() != "method_name" ||
        j["method_name"].get<std::string>() != name || j["method_params"].get<std::string>() != params)
        fuzz::fail();
    return 0;
}
