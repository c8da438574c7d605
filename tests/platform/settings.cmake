tolvex_test(settings SOURCES settings_test.cpp LIBS tolvex_platform)
