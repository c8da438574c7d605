tolvex_test(oauth
  SOURCES oauth_pkce_test.cpp oauth_client_test.cpp oauth_access_token_test.cpp oauth_loopback_test.cpp
  LIBS tolvex_https_stub tolvex_net tolvex_store tolvex_test_support nlohmann_json::nlohmann_json
  TIMEOUT 60)
