# Sanitizer builds of the whole tree: NACRE_SANITIZE is a comma list for -fsanitize, e.g.
# "address,undefined" or "thread". Any finding fails the test that made it; the suppressions in
# tests/sanitizers/ name third-party code only.
set(NACRE_SANITIZE "" CACHE STRING "Sanitizers to build with (-fsanitize=...), empty for none")
if(NACRE_SANITIZE)
  set(flags -fsanitize=${NACRE_SANITIZE} -fno-omit-frame-pointer)
  if(NACRE_SANITIZE MATCHES "undefined")
    # A finding stops the test instead of scrolling past; float casts out of range are undefined too.
    list(APPEND flags -fno-sanitize-recover=undefined -fsanitize=float-cast-overflow)
  endif()
  add_compile_options(${flags})
  add_link_options(${flags})
endif()

# Fuzzing: every library gets libFuzzer's coverage counters; the fuzz targets link its driver.
if(NACRE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "NACRE_FUZZ needs clang (libFuzzer): configure with CMAKE_CXX_COMPILER=clang++-14")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
