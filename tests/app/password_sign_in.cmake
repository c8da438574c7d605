tolvex_test(password_sign_in SOURCES password_sign_in_test.cpp
  LIBS tolvex_app_fakes tolvex_sync_fakes PkgConfig::SECRET LABELS "integration;dovecot;keyring" TIMEOUT 120)
