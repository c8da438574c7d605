tolvex_test(unsubscribe_methods
  SOURCES unsubscribe_methods_test.cpp ../../src/content/unsubscribe_method.cpp
    ../../src/content/link_target.cpp ../../src/platform/url.cpp
  LIBS PkgConfig::URIPARSER PkgConfig::ICU)
