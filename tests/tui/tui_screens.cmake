tolvex_test(tui_compose_state SOURCES compose_state_test.cpp LIBS tolvex_tui)
