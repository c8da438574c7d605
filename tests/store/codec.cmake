# The encrypting page codec. Built from the codec's own sources so that it does not wait on the rest of
# the store library.
file(GLOB codec_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/store/codec/page_codec*.cpp)
tolvex_test(codec
  SOURCES
    ${codec_sources}
    codec_support.cpp
    codec_open_test.cpp
    codec_interop_test.cpp
    codec_at_rest_test.cpp
    codec_integrity_test.cpp
    codec_concurrency_test.cpp
  LIBS SQLiteCpp PkgConfig::SQLITE3 OpenSSL::Crypto
  TIMEOUT 120)
