tolvex_test(model_start SOURCES model_start_test.cpp LIBS tolvex_app_fakes PkgConfig::SECRET LABELS "unit;keyring")
