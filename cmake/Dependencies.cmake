# Every third-party library comes from a Debian package installed by scripts/setup.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(LUAJIT REQUIRED IMPORTED_TARGET luajit)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
# libsndfile's headers only: the library is opened at its first call (engine/audio/SndfileLibrary.cpp).
add_library(nacre::sndfile_headers INTERFACE IMPORTED)
target_include_directories(nacre::sndfile_headers INTERFACE ${SNDFILE_INCLUDE_DIRS})
target_link_libraries(nacre::sndfile_headers INTERFACE ${CMAKE_DL_LIBS})
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
# SDL's headers only: the library is opened at SDL's first call (engine/platform/sdl/SdlLibrary.cpp).
add_library(nacre::sdl2_headers INTERFACE IMPORTED)
target_include_directories(nacre::sdl2_headers INTERFACE ${SDL2_INCLUDE_DIRS})
target_compile_options(nacre::sdl2_headers INTERFACE ${SDL2_CFLAGS_OTHER})
target_link_libraries(nacre::sdl2_headers INTERFACE ${CMAKE_DL_LIBS})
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

# Each shared library costs every start its mapping and relocations in the dynamic loader, which is
# most of a warm boot. Debian ships these four as static archives too; linked in, they take about
# 3.5 ms off a 27 ms boot to Main.lua (bench/boot.sh). Measured and not kept: a static libstdc++
# (Box2D's shared library loads the shared one anyway), a static SDL2 (its 18 libraries stay
# shared), --as-needed (it drops nothing).
option(NACRE_STATIC_DEPS "Link LuaJIT, protobuf, FreeType and LZ4 from their static archives" ON)
set(NACRE_LUAJIT PkgConfig::LUAJIT)
set(NACRE_PROTOBUF PkgConfig::PROTOBUF ${PROTOC_LIB})
set(NACRE_FREETYPE PkgConfig::FREETYPE)
set(NACRE_LZ4 PkgConfig::LZ4)
if(NACRE_STATIC_DEPS)
  set(NACRE_STATIC_DIR /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
  set(static_archives luajit-5.1 protobuf protoc freetype png16 brotlidec brotlicommon z lz4)
  foreach(lib ${static_archives})
    string(MAKE_C_IDENTIFIER ${lib} id)
    find_library(NACRE_STATIC_${id} NAMES lib${lib}.a PATHS ${NACRE_STATIC_DIR} NO_DEFAULT_PATH REQUIRED)
  endforeach()
  # Interface targets: the package's headers, the archive and what the archive itself needs.
  function(nacre_static_target name pkg)
    add_library(${name} INTERFACE IMPORTED)
    target_include_directories(${name} INTERFACE ${${pkg}_INCLUDE_DIRS})
    target_compile_options(${name} INTERFACE ${${pkg}_CFLAGS_OTHER})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endfunction()
  nacre_static_target(nacre::luajit LUAJIT ${NACRE_STATIC_luajit_5_1} ${CMAKE_DL_LIBS} m)
  nacre_static_target(nacre::protobuf PROTOBUF ${NACRE_STATIC_protoc} ${NACRE_STATIC_protobuf} ${NACRE_STATIC_z}
                      Threads::Threads)
  nacre_static_target(nacre::freetype FREETYPE ${NACRE_STATIC_freetype} ${NACRE_STATIC_png16} ${NACRE_STATIC_brotlidec}
                      ${NACRE_STATIC_brotlicommon} ${NACRE_STATIC_z} m)
  nacre_static_target(nacre::lz4 LZ4 ${NACRE_STATIC_lz4})
  set(NACRE_LUAJIT nacre::luajit)
  set(NACRE_PROTOBUF nacre::protobuf)
  set(NACRE_FREETYPE nacre::freetype)
  set(NACRE_LZ4 nacre::lz4)
  # What the archives define stays inside the executable: libcurl and the others then bind to
  # their own shared zlib, Brotli and LZ4, never to our copies. Named one by one, since clang's
  # static sanitizer runtimes must stay exported: libstdc++ has to reach their malloc and free.
  # LuaJIT's API is left out of this: the executable exports it to the protocol-buffers module.
  set(hidden_archives ${static_archives})
  list(REMOVE_ITEM hidden_archives luajit-5.1)
  list(TRANSFORM hidden_archives PREPEND lib OUTPUT_VARIABLE archives)
  list(TRANSFORM archives APPEND .a)
  string(REPLACE ";" ":" archives "${archives}")
  set(NACRE_STATIC_LINK_OPTIONS -Wl,--exclude-libs,${archives})
endif()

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
