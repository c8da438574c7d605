tolvex_test(anyjson SOURCES any_json_test.cpp LIBS tolvex_platform)
