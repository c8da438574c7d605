tolvex_test(mail_cli_args SOURCES mail_cli_args_test.cpp LIBS tolvex_mcp)
tolvex_test(mail_cli_render SOURCES mail_cli_render_test.cpp LIBS tolvex_mcp tolvex_test_support)
tolvex_test(mail_cli_process SOURCES mail_cli_process_test.cpp LIBS tolvex_mcp tolvex_test_support
  LABELS "integration;keyring")
add_dependencies(mail_cli_process_test tolvex-mail tolvex)
