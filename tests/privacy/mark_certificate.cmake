find_package(LibXml2 REQUIRED)
tolvex_test(mark_certificate
  SOURCES mark_certificate_test.cpp
    ../../src/privacy/mark/mark_certificate.cpp ../../src/privacy/mark/mark_certificate_logo.cpp
    ../../src/platform/utf8_repair.cpp
    ../../src/privacy/mark/mark_certificate_record.cpp ../../src/platform/url.cpp
  LIBS OpenSSL::Crypto ZLIB::ZLIB PkgConfig::PCRE2 PkgConfig::URIPARSER LibXml2::LibXml2)
