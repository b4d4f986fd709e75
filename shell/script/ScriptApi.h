// The script interface as a record: a script state registered exactly as the runtime host
// registers one, with every registration recorded, for `nacre api` and the interface test.
#pragma once

#include "engine/lua/LuaApi.h"

#include <string>
#include <vector>

namespace nacre {

// Fills api with everything game scripts can reach; returns what the registrations leave
// undocumented or inconsistent.
std::vector<std::string> describeScriptApi(LuaApi& api);

} // namespace nacre
