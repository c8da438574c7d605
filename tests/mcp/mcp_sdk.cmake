tolvex_test(mcp_sdk SOURCES mcp_sdk_test.cpp LIBS tolvex_mcp tolvex_content tolvex_test_support
  LABELS "integration;keyring;mcp-sdk")
add_dependencies(mcp_sdk_test tolvex-mail)
