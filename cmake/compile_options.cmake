# Warnings, sanitizers, developer mode and the instruction set every target is built with.
add_compile_options(-Wall -Wextra)
if(MORVEL_WERROR)
  add_compile_options(-Werror)
endif()

if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  # The CRC-32C code uses the SSE 4.2 instruction unconditionally.
  add_compile_options(-msse4.2 -mpopcnt)
endif()

if(MORVEL_DEVELOPER_MODE)
  add_compile_definitions(MORVEL_DEVELOPER_MODE=1)
endif()

if(SANITIZE)
  set(_sanitize_flags -fsanitize=${SANITIZE} -fno-omit-frame-pointer)
  if(SANITIZE MATCHES "undefined")
    list(APPEND _sanitize_flags -fno-sanitize-recover=undefined)
  endif()
  add_compile_options(${_sanitize_flags})
  add_link_options(${_sanitize_flags})
endif()

if(MORVEL_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # Coverage instrumentation for every library, so the fuzzers see into them.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
