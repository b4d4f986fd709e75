// The logging facade: one engine log entry per call, at the level the name says, with the text
// form of any value and optionally the object the entry refers to.
#pragma once

#include "engine/core/Log.h"

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

namespace nacre {

class Object;

class DebugUtil {
public:
    template <class T>
    static void Log(const T& message, const Object* context = nullptr)
    {
        write(LogLevel::Info, text(message), context);
    }
    template <class T>
    static void LogWarning(const T& message, const Object* context = nullptr)
    {
        write(LogLevel::Warning, text(message), context);
    }
    template <class T>
    static void LogError(const T& message, const Object* context = nullptr)
    {
        write(LogLevel::Error, text(message), context);
    }

    // The text form of a value: texts as they are, flags as "True" / "False", numbers in decimal,
    // objects by name, nothing as "Null".
    template <class T>
    static std::string text(const T& value)
    {
        if constexpr (std::is_same_v<T, bool>)
            return value ? "True" : "False";
        else if constexpr (std::is_convertible_v<const T&, std::string_view>)
            return std::string(std::string_view(value));
        else if constexpr (std::is_arithmetic_v<T>)
            return number(value);
        else if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>)
            return value ? objectText(value) : "Null";
        else
            return objectText(&value);
    }

private:
    static void write(LogLevel level, const std::string& message, const Object* context);
    static std::string number(long double v);
    static std::string number(long long v);
    static std::string number(unsigned long long v);
    template <class T>
    static std::string number(T v)
    {
        if constexpr (std::is_floating_point_v<T>)
            return number(static_cast<long double>(v));
        else if constexpr (std::is_signed_v<T>)
            return number(static_cast<long long>(v));
        else
            return number(static_cast<unsigned long long>(v));
    }
    static std::string objectText(const Object* object);
    static std::string objectText(const void*) { return "(value)"; }
};

} // namespace nacre
