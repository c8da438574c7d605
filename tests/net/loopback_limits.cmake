tolvex_test(loopback_limits SOURCES loopback_limits_test.cpp LIBS tolvex_net TIMEOUT 60)
