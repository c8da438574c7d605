tolvex_test(observation SOURCES observation_test.cpp LIBS tolvex_platform)
