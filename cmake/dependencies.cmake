# Every dependency comes from the distribution's packages; nothing is downloaded.
find_package(Threads REQUIRED)
find_package(fmt 9 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)

find_path(MBEDTLS_INCLUDE_DIR mbedtls/bignum.h REQUIRED)
find_library(MBEDCRYPTO_LIBRARY mbedcrypto REQUIRED)
add_library(mbedtls::mbedcrypto UNKNOWN IMPORTED)
set_target_properties(mbedtls::mbedcrypto PROPERTIES
  IMPORTED_LOCATION "${MBEDCRYPTO_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${MBEDTLS_INCLUDE_DIR}")

# find_package(JNI) needs JAVA_HOME; take it from the installed compiler when unset.
if(NOT DEFINED ENV{JAVA_HOME})
  find_program(JAVAC_EXECUTABLE javac REQUIRED)
  file(REAL_PATH "${JAVAC_EXECUTABLE}" _javac_real)
  get_filename_component(_java_bin "${_javac_real}" DIRECTORY)
  get_filename_component(_java_home "${_java_bin}" DIRECTORY)
  set(ENV{JAVA_HOME} "${_java_home}")
endif()
set(JAVA_HOME "$ENV{JAVA_HOME}")
find_package(JNI REQUIRED COMPONENTS JVM)
find_package(Java REQUIRED COMPONENTS Development Runtime)

# The JNI headers only: the library never links libjvm.
add_library(morvel_jni_headers INTERFACE)
target_include_directories(morvel_jni_headers SYSTEM INTERFACE ${JAVA_INCLUDE_PATH} ${JAVA_INCLUDE_PATH2})
