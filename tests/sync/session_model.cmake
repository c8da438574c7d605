tolvex_test(session_model SOURCES session_model_test.cpp LIBS tolvex_sync)
