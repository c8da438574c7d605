tolvex_test(server_tabs SOURCES server_tabs_test.cpp LIBS tolvex_sync_fakes)
