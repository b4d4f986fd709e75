# Every third-party library comes from a Debian package installed by scripts/setup.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(LUAJIT REQUIRED IMPORTED_TARGET luajit)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
pkg_check_modules(PROTOBUF REQUIRED IMPORTED_TARGET protobuf)
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(CLI11 CONFIG REQUIRED)
find_package(box2d CONFIG REQUIRED)

# Debian's static Lua 5.1 C modules; they link against LuaJIT's 5.1 API.
set(NACRE_LUA_MODULE_DIR /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
foreach(mod cjson lpeg socket mime)
  find_library(LUA51_${mod}_LIB NAMES liblua5.1-${mod}.a PATHS ${NACRE_LUA_MODULE_DIR} REQUIRED)
endforeach()
find_library(PROTOC_LIB NAMES protoc REQUIRED)

# Asio standalone is header-only; stb's implementations come compiled in Debian's libstb.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
find_path(STB_INCLUDE_DIR stb/stb_image.h REQUIRED)
find_library(STB_LIB NAMES libstb.a stb REQUIRED)

if(NACRE_TESTS)
  find_package(GTest REQUIRED)
  # Only the window test's helper talks to the X server itself.
  find_package(X11 REQUIRED)
  find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
  # Debian ships cpp-httplib compiled; its flags must match the library's.
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
if(NACRE_BENCH)
  find_package(benchmark REQUIRED)
  # Only the resampling comparison uses it; the mixer's own interpolation measured better for its budget.
  pkg_check_modules(SAMPLERATE REQUIRED IMPORTED_TARGET samplerate)
endif()
