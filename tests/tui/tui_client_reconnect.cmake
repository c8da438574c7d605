tolvex_test(tui_client_reconnect SOURCES client_reconnect_test.cpp
  LIBS tolvex_tui_client_fixture tolvex_app nlohmann_json::nlohmann_json LABELS "integration;dovecot" TIMEOUT 240)
add_dependencies(tui_client_reconnect_test tolvex tolvex-mail)
target_compile_definitions(tui_client_reconnect_test PRIVATE TOLVEX_PROGRAM="$<TARGET_FILE:tolvex>")
