# The text of a write that finds no room names the folder of the mail data.
tolvex_test(store_full_disk SOURCES store_full_disk_test.cpp LIBS tolvex_store)
