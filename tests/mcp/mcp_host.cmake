tolvex_test(mcp_host SOURCES mcp_host_test.cpp LIBS tolvex_mcp tolvex_test_support LABELS "integration;keyring")
add_dependencies(mcp_host_test tolvex-mail)
