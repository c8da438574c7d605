tolvex_test(store_open_race SOURCES store_open_race_test.cpp LIBS tolvex_store TIMEOUT 240)
