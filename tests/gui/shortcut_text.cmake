tolvex_test(shortcut_text SOURCES shortcut_text_test.cpp LIBS tolvex_gui Qt6::Gui LABELS gui TIMEOUT 30)
