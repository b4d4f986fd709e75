/*
 * Builds the text of log entries for the header's templates and passes it to the engine log,
 * adding the context object's name in brackets.
 */
#include "shell/services/DebugUtil.h"

#include "engine/core/SceneObject.h"

#include <cstdio>

namespace nacre {

void DebugUtil::write(LogLevel level, const std::string& message, const Object* context)
{
    if (context)
        nacre::Log::write(level, message + " (" + objectText(context) + ")");
    else
        nacre::Log::write(level, message);
}

std::string DebugUtil::number(long double v)
{
    char buf[64];
    // Seven significant digits hide the noise of a widened float: 0.1f prints as 0.1, while
    // 12345678.0 becomes 1.234568e+07.
    std::snprintf(buf, sizeof buf, "%.7Lg", v);
    return buf;
}

std::string DebugUtil::number(long long v) { return std::to_string(v); }

std::string DebugUtil::number(unsigned long long v) { return std::to_string(v); }

std::string DebugUtil::objectText(const Object* object)
{
    if (auto* o = dynamic_cast<const SceneObject*>(object))
        return o->name();
    if (auto* c = dynamic_cast<const Component*>(object))
        return c->name();
    return "(object)";
}

} // namespace nacre
