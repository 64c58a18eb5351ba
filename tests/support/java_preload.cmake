# The environment of a java run over our JNI libraries in sanitizer builds, in
# MORVEL_JAVA_ENV. The JVM is not built with the sanitizer, so its runtime must
# be loaded first; libstdc++ comes with it so that the runtime finds the real
# __cxa_throw. MORVEL_JAVA_LABELS adds concurrency under ThreadSanitizer.
set(MORVEL_JAVA_ENV "")
set(MORVEL_JAVA_LABELS unit)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so
                OUTPUT_VARIABLE _libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
if(SANITIZE MATCHES "address")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE _libasan OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(MORVEL_JAVA_ENV "LD_PRELOAD=${_libasan}:${_libstdcxx}" "ASAN_OPTIONS=handle_segv=0:detect_leaks=0")
elseif(SANITIZE MATCHES "thread")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libtsan.so
                  OUTPUT_VARIABLE _libtsan OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(MORVEL_JAVA_ENV "LD_PRELOAD=${_libtsan}:${_libstdcxx}"
                      "TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/utils/java/tsan_jvm.supp")
  set(MORVEL_JAVA_LABELS unit concurrency)
endif()
