tolvex_test(keychain SOURCES keychain_test.cpp
  LIBS tolvex_platform tolvex_test_support PkgConfig::SECRET LABELS "integration;keyring")
