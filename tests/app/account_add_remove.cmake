tolvex_test(account_add_remove SOURCES account_add_remove_test.cpp LIBS tolvex_app_fakes tolvex_sync_fakes PkgConfig::SECRET LABELS "unit;keyring")
