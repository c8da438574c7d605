tolvex_test(folder_roles SOURCES folder_roles_test.cpp LIBS tolvex_sync)
