# Target libraries, built by tools/setup into LODESTAR_DEPS_PREFIX.
find_package(jsoncpp CONFIG REQUIRED)
find_package(pugixml CONFIG REQUIRED)
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

find_library(MINIZIP_LIBRARY NAMES libminizip.a minizip REQUIRED)
find_path(MINIZIP_INCLUDE_DIR NAMES minizip/unzip.h REQUIRED)
add_library(minizip::minizip STATIC IMPORTED)
set_target_properties(minizip::minizip PROPERTIES
  IMPORTED_LOCATION "${MINIZIP_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${MINIZIP_INCLUDE_DIR}"
  INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)

if(TARGET jsoncpp_static)
  add_library(lodestar::jsoncpp ALIAS jsoncpp_static)
else()
  add_library(lodestar::jsoncpp ALIAS jsoncpp_lib)
endif()
if(TARGET pugixml::static)
  add_library(lodestar::pugixml ALIAS pugixml::static)
else()
  add_library(lodestar::pugixml ALIAS pugixml::pugixml)
endif()

find_library(LIBCRYPTO_LIBRARY NAMES libcrypto.a REQUIRED)
find_path(LIBCRYPTO_INCLUDE_DIR NAMES openssl/sha.h REQUIRED)
add_library(openssl::crypto STATIC IMPORTED)
set_target_properties(openssl::crypto PROPERTIES
  IMPORTED_LOCATION "${LIBCRYPTO_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${LIBCRYPTO_INCLUDE_DIR}")

# zstd's decoder alone (tools/build-deps), for the delta updates.
find_library(ZSTD_LIBRARY NAMES libzstd.a REQUIRED)
find_path(ZSTD_INCLUDE_DIR NAMES zstd.h REQUIRED)
add_library(zstd::decoder STATIC IMPORTED)
set_target_properties(zstd::decoder PROPERTIES
  IMPORTED_LOCATION "${ZSTD_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${ZSTD_INCLUDE_DIR}")
