# The terminal client run for real: the launcher in tmux, with Dovecot and a private keyring.
add_library(tolvex_tui_client_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/tmux_session.cpp)
target_include_directories(tolvex_tui_client_fixture PUBLIC ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(tolvex_tui_client_fixture PUBLIC tolvex_test_support)

tolvex_test(tui_client_tmux SOURCES client_tmux_test.cpp
  LIBS tolvex_tui_client_fixture tolvex_app nlohmann_json::nlohmann_json LABELS "integration;dovecot" TIMEOUT 180)
add_dependencies(tui_client_tmux_test tolvex tolvex-mail)
target_compile_definitions(tui_client_tmux_test PRIVATE TOLVEX_PROGRAM="$<TARGET_FILE:tolvex>")

tolvex_test(tui_client_signals SOURCES client_signals_test.cpp
  LIBS tolvex_tui_client_fixture tolvex_app nlohmann_json::nlohmann_json LABELS "integration" TIMEOUT 180)
add_dependencies(tui_client_signals_test tolvex tolvex-mail)
target_compile_definitions(tui_client_signals_test PRIVATE TOLVEX_PROGRAM="$<TARGET_FILE:tolvex>"
  TUI_PTY_HANGUP="${CMAKE_CURRENT_LIST_DIR}/pty_hangup.py")

tolvex_test(tui_client_screen SOURCES client_screen_test.cpp
  LIBS tolvex_tui_client_fixture tolvex_app nlohmann_json::nlohmann_json LABELS "integration;dovecot" TIMEOUT 300)
add_dependencies(tui_client_screen_test tolvex tolvex-mail)
target_compile_definitions(tui_client_screen_test PRIVATE TOLVEX_PROGRAM="$<TARGET_FILE:tolvex>")

tolvex_test(tui_compose_send SOURCES compose_send_test.cpp
  LIBS tolvex_smtp_peer tolvex_tui_client_fixture tolvex_app nlohmann_json::nlohmann_json LABELS "integration;dovecot;smtp"
  TIMEOUT 180)
add_dependencies(tui_compose_send_test tolvex tolvex-mail)
target_compile_definitions(tui_compose_send_test PRIVATE TOLVEX_PROGRAM="$<TARGET_FILE:tolvex>")

tolvex_test(tui_client_large_message SOURCES client_large_message_test.cpp
  LIBS tolvex_tui_client_fixture tolvex_app nlohmann_json::nlohmann_json LABELS "integration;dovecot" TIMEOUT 300)
add_dependencies(tui_client_large_message_test tolvex tolvex-mail)
target_compile_definitions(tui_client_large_message_test PRIVATE TOLVEX_PROGRAM="$<TARGET_FILE:tolvex>")
