tolvex_test(counts_text SOURCES counts_text_test.cpp LIBS tolvex_gui LABELS gui TIMEOUT 60)
