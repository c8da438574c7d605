tolvex_test(mcp_server SOURCES mcp_server_test.cpp LIBS tolvex_mcp)
