tolvex_test(tui_text_width SOURCES text_width_test.cpp LIBS tolvex_tui)
tolvex_test(tui_canvas SOURCES canvas_test.cpp LIBS tolvex_tui)
tolvex_test(tui_keys SOURCES key_parser_test.cpp LIBS tolvex_tui)
tolvex_test(tui_editor SOURCES text_editor_state_test.cpp LIBS tolvex_tui)
