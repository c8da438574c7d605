tolvex_test(credentials SOURCES credentials_test.cpp LIBS tolvex_app_fakes)
