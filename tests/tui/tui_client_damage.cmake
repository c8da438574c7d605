# The terminal client in tmux on a store damaged while it runs.
tolvex_test(tui_client_damage SOURCES client_damage_test.cpp
  LIBS tolvex_tui_client_fixture tolvex_app nlohmann_json::nlohmann_json LABELS "integration;dovecot" TIMEOUT 180)
add_dependencies(tui_client_damage_test tolvex tolvex-mail)
target_compile_definitions(tui_client_damage_test PRIVATE TOLVEX_PROGRAM="$<TARGET_FILE:tolvex>")
