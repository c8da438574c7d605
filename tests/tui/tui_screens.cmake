tolvex_test(tui_compose_state SOURCES compose_state_test.cpp LIBS tolvex_tui)
tolvex_test(tui_render SOURCES render_test.cpp LIBS tolvex_tui tolvex_app_fakes)
tolvex_test(tui_ui_keys SOURCES ui_keys_test.cpp LIBS tolvex_tui tolvex_mailbox_fakes)
tolvex_test(tui_compose_keys SOURCES compose_keys_test.cpp LIBS tolvex_tui tolvex_app_fakes)
