/*
 * Packs Lua values into binary strings and reads them back, driven by a format string. pack,
 * unpack and size loop alike: take a letter, let optionSize read its size and any digits after it,
 * add the padding paddingFor asks for, then handle the value, with letters that carry no data
 * going to controlOption. Byte order and alignment live in an Options local to each call, so a
 * setting lasts until the format changes it or the call ends. Alignment is counted from the start
 * of the string, whatever offset unpack begins at.
 */
#include "engine/lua/StructLibrary.h"

#include <lua.hpp>

#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Format letters: "<" ">" "=" set little, big or native byte order; "!n" sets the largest alignment
// (native when n is absent; the default is 1, no alignment); "b B h H l L T" are integers of fixed
// size, "iN IN" integers of N bytes (default sizeof(int)); "f d" floating point; "s" a
// zero-terminated string; "cN" N characters ("c0": the whole string when packing, a length given
// by the previous value when unpacking); "x" one padding byte; spaces are ignored.

namespace nacre {

namespace {

// Bounds the N of "iN" and also sizes the buffer in putInteger, which relies on that check.
constexpr int kMaxIntSize = 32;

struct AlignProbe {
    char c;
    union {
        double d;
        void* p;
        int64_t i;
    } u;
};
// The union starts at the first offset that suits its strictest member, so this offset is the
// alignment a bare "!" selects.
constexpr size_t kNativeAlign = offsetof(AlignProbe, u);

bool nativeLittle()
{
    const uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

struct Options {
    bool little = nativeLittle();
    size_t align = 1;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

size_t readNumber(lua_State* L, const char** fmt, size_t def)
{
    if (!isDigit(**fmt))
        return def;
    size_t a = 0;
    do {
        // With a 32-bit int the limit is 214748363, and 214748363 * 10 + 9 = 2147483639 still
        // fits, so results can be cast to int for messages.
        if (a > (size_t(INT_MAX) - 9) / 10)
            luaL_error(L, "integral size overflow in format");
        a = a * 10 + size_t(*(*fmt)++ - '0');
    } while (isDigit(**fmt));
    return a;
}

size_t optionSize(lua_State* L, char opt, const char** fmt)
{
    switch (opt) {
    case 'B':
    case 'b':
        return 1;
    case 'H':
    case 'h':
        return sizeof(short);
    case 'L':
    case 'l':
        return sizeof(long);
    case 'T':
        return sizeof(size_t);
    case 'f':
        return sizeof(float);
    case 'd':
        return sizeof(double);
    case 'x':
        return 1;
    case 'c':
        return readNumber(L, fmt, 1);
    case 'i':
    case 'I': {
        size_t sz = readNumber(L, fmt, sizeof(int));
        if (sz == 0 || sz > size_t(kMaxIntSize))
            luaL_error(L, "integral size %d is out of limits [1, %d]", int(sz), kMaxIntSize);
        return sz;
    }
    default:
        return 0;
    }
}

// Aligns a field to the smaller of its size and the "!" limit. With limit 8, a 4-byte field at
// position 5 gives align 4 and 4 - (5 & 3) = 3 bytes, so it starts at 8; the last mask turns a
// full 4 into 0 at a position already aligned.
size_t paddingFor(size_t len, const Options& h, char opt, size_t size)
{
    if (size <= 1 || opt == 'c')
        return 0;
    size_t align = size < h.align ? size : h.align;
    return (align - (len & (align - 1))) & (align - 1);
}

void controlOption(lua_State* L, char opt, const char** fmt, Options& h)
{
    switch (opt) {
    case ' ':
        return;
    case '>':
        h.little = false;
        return;
    case '<':
        h.little = true;
        return;
    case '=':
        h.little = nativeLittle();
        return;
    case '!': {
        size_t a = readNumber(L, fmt, kNativeAlign);
        // Zero needs its own test because 0 & (0 - 1) is also 0. paddingFor uses align - 1 as a
        // bit mask, hence the power of two.
        if (a == 0 || (a & (a - 1)) != 0)
            luaL_error(L, "alignment %d is not a power of 2", int(a));
        h.align = a;
        return;
    }
    default:
        luaL_error(L, "invalid format option '%c'", opt);
    }
}

void reorder(char* bytes, size_t size, bool little)
{
    if (little == nativeLittle())
        return;
    for (size_t i = 0, j = size - 1; i < j; ++i, --j) {
        char t = bytes[i];
        bytes[i] = bytes[j];
        bytes[j] = t;
    }
}

// A float or a double in the format's byte order.
template <class T>
void putFloat(luaL_Buffer* b, T value, bool little)
{
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    reorder(bytes, sizeof bytes, little);
    luaL_addlstring(b, bytes, sizeof bytes);
}

template <class T>
T getFloat(const char* data, bool little)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, data, sizeof bytes);
    reorder(bytes, sizeof bytes, little);
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Numbers arrive as doubles; out-of-range values saturate rather than hit undefined conversions,
// and then wrap to the field size as the classic library does.
uint64_t toBits(lua_Number n)
{
    if (n != n)
        return 0;
    if (n < 0) {
        if (n <= -9223372036854775808.0)
            return uint64_t(INT64_MIN);
        // A double of -1 or below has no defined conversion to an unsigned type, so it goes
        // through int64_t: -1 becomes 64 one bits.
        return uint64_t(int64_t(n));
    }
    if (n >= 18446744073709551616.0)
        return UINT64_MAX;
    return uint64_t(n);
}

void putInteger(luaL_Buffer* b, lua_Number n, bool little, size_t size)
{
    char bytes[kMaxIntSize];
    uint64_t value = toBits(n);
    // Bytes past the eighth repeat the sign, because value holds just 64 bits and a shift of 64 or
    // more is undefined.
    char fill = n < 0 ? char(0xff) : char(0);
    for (size_t i = 0; i < size; ++i) { // little-endian first, then turned if needed
        // Bytes beyond the field size are dropped: 300 is 0x12c, so "B" stores 0x2c, which is 44,
        // while big-endian "H" ends up as 01 2c.
        bytes[i] = i < 8 ? char((value >> (8 * i)) & 0xff) : fill;
    }
    if (!little)
        for (size_t i = 0, j = size - 1; i < j; ++i, --j) {
            char t = bytes[i];
            bytes[i] = bytes[j];
            bytes[j] = t;
        }
    luaL_addlstring(b, bytes, size);
}

lua_Number getInteger(lua_State* L, const char* data, bool little, bool isSigned, size_t size)
{
    // Byte k of the value, counting from the least significant.
    auto byteAt = [&](size_t k) { return uint8_t(little ? data[k] : data[size - 1 - k]); };
    uint64_t value = 0;
    size_t low = size < 8 ? size : 8;
    for (size_t k = low; k-- > 0;)
        value = (value << 8) | byteAt(k);
    // Wider fields are accepted only if the extra bytes merely extend the sign: all 0xff for a
    // negative signed value, otherwise all 0.
    if (size > 8) {
        bool negative = isSigned && (value >> 63) != 0;
        for (size_t k = 8; k < size; ++k)
            if (byteAt(k) != (negative ? 0xff : 0))
                luaL_error(L, "%d-byte integer does not fit into a Lua number", int(size));
    } else if (isSigned && size < 8) {
        // The mask covers the sign bit and everything above it. For the 3 bytes of -2, value is
        // 0xfffffe and the mask starts at bit 23, so the test hits and the OR fills the upper
        // bits, giving -2 as int64_t.
        uint64_t mask = ~uint64_t(0) << (size * 8 - 1);
        if (value & mask)
            value |= mask;
    }
    return isSigned ? lua_Number(int64_t(value)) : lua_Number(value);
}

int pack(lua_State* L)
{
    const char* fmt = luaL_checkstring(L, 1);
    Options h;
    luaL_Buffer b;
    int arg = 2;
    size_t total = 0;
    luaL_buffinit(L, &b);
    while (*fmt) {
        char opt = *fmt++;
        size_t size = optionSize(L, opt, &fmt);
        size_t pad = paddingFor(total, h, opt, size);
        total += pad;
        while (pad-- > 0)
            luaL_addchar(&b, '\0');
        switch (opt) {
        case 'b':
        case 'B':
        case 'h':
        case 'H':
        case 'l':
        case 'L':
        case 'T':
        case 'i':
        case 'I':
            putInteger(&b, luaL_checknumber(L, arg++), h.little, size);
            break;
        case 'x':
            luaL_addchar(&b, '\0');
            break;
        case 'f':
            putFloat(&b, float(luaL_checknumber(L, arg++)), h.little);
            break;
        case 'd':
            putFloat(&b, double(luaL_checknumber(L, arg++)), h.little);
            break;
        case 'c':
        case 's': {
            size_t len;
            int at = arg++;
            const char* s = luaL_checklstring(L, at, &len);
            if (opt == 's') {
                // A zero inside would end the string early on unpacking: refuse rather than truncate.
                luaL_argcheck(L, std::memchr(s, 0, len) == nullptr, at, "string contains zeros");
                size = len;
            } else if (size == 0) {
                // "c0" takes the whole string, while "cN" keeps the first N characters and refuses
                // a shorter string.
                size = len;
            }
            luaL_argcheck(L, len >= size, at, "string too short");
            luaL_addlstring(&b, s, size);
            if (opt == 's') {
                luaL_addchar(&b, '\0');
                // Counts the terminator so that total matches the bytes written, which later
                // padding depends on.
                size++;
            }
            break;
        }
        default:
            controlOption(L, opt, &fmt, h);
        }
        total += size;
    }
    luaL_pushresult(&b);
    return 1;
}

int unpack(lua_State* L)
{
    const char* fmt = luaL_checkstring(L, 1);
    size_t ld;
    const char* data = luaL_checklstring(L, 2, &ld);
    lua_Integer start = luaL_optinteger(L, 3, 1);
    luaL_argcheck(L, start >= 1, 3, "offset must be 1 or greater");
    size_t pos = size_t(start) - 1;
    int results = 0;
    Options h;
    lua_settop(L, 3);
    while (*fmt) {
        char opt = *fmt++;
        size_t size = optionSize(L, opt, &fmt);
        pos += paddingFor(pos, h, opt, size);
        // Testing pos first keeps ld - pos from wrapping.
        luaL_argcheck(L, pos <= ld && size <= ld - pos, 2, "data string too short");
        // One slot is for this result and one for the next position pushed at the end.
        luaL_checkstack(L, 2, "too many results");
        switch (opt) {
        case 'b':
        case 'B':
        case 'h':
        case 'H':
        case 'l':
        case 'L':
        case 'T':
        case 'i':
        case 'I': {
            bool isSigned = std::islower(static_cast<unsigned char>(opt));
            lua_pushnumber(L, getInteger(L, data + pos, h.little, isSigned, size));
            results++;
            break;
        }
        case 'x':
            break;
        case 'f':
            lua_pushnumber(L, getFloat<float>(data + pos, h.little));
            results++;
            break;
        case 'd':
            lua_pushnumber(L, getFloat<double>(data + pos, h.little));
            results++;
            break;
        case 'c':
            // The length is the previous result, which is taken back off the stack. With "Bc0" on
            // a byte 3 followed by "abc", B pushes 3 and moves pos to 1; c0 pops it, pushes "abc"
            // and leaves pos at 4, so the caller gets "abc" and 5.
            if (size == 0) {
                if (results == 0 || lua_type(L, -1) != LUA_TNUMBER)
                    luaL_error(L, "format 'c0' needs a previous size");
                lua_Number n = lua_tonumber(L, -1);
                lua_pop(L, 1);
                results--;
                luaL_argcheck(L, n >= 0 && n <= lua_Number(ld - pos), 2, "data string too short");
                size = size_t(n);
            }
            lua_pushlstring(L, data + pos, size);
            results++;
            break;
        case 's': {
            const void* end = std::memchr(data + pos, '\0', ld - pos);
            if (!end)
                luaL_error(L, "unfinished string in data");
            size = size_t(static_cast<const char*>(end) - (data + pos));
            lua_pushlstring(L, data + pos, size);
            size++;
            results++;
            break;
        }
        default:
            controlOption(L, opt, &fmt, h);
        }
        pos += size;
    }
    // One past the last byte read, counted from 1, so it can be passed as the offset of the next
    // call.
    lua_pushinteger(L, lua_Integer(pos + 1));
    return results + 1;
}

// Adds up sizes without any values: "bi" gives 5 with a 4-byte int, and "!8bi" gives 8 because 3
// bytes of padding precede the integer.
int size(lua_State* L)
{
    const char* fmt = luaL_checkstring(L, 1);
    Options h;
    size_t total = 0;
    while (*fmt) {
        char opt = *fmt++;
        size_t size = optionSize(L, opt, &fmt);
        total += paddingFor(total, h, opt, size);
        if (opt == 's')
            luaL_argerror(L, 1, "option 's' has no fixed size");
        else if (opt == 'c' && size == 0)
            luaL_argerror(L, 1, "option 'c0' has no fixed size");
        if (!std::strchr("bBhHlLTiIxfdcs", opt))
            controlOption(L, opt, &fmt, h);
        total += size;
    }
    lua_pushinteger(L, lua_Integer(total));
    return 1;
}

const luaL_Reg kFunctions[] = {{"pack", pack}, {"unpack", unpack}, {"size", size}, {nullptr, nullptr}};

} // namespace

int openStructLibrary(lua_State* L)
{
    // luaL_register leaves the library table on the stack, and that becomes the return value.
    luaL_register(L, "struct", kFunctions);
    return 1;
}

} // namespace nacre
