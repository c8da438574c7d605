tolvex_test(text SOURCES ascii_text_test.cpp LIBS tolvex_platform)
