tolvex_test(logging SOURCES logging_test.cpp LIBS tolvex_platform spdlog::spdlog)
