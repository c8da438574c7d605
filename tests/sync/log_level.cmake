tolvex_test(log_level SOURCES log_level_test.cpp LIBS tolvex_sync spdlog::spdlog)
