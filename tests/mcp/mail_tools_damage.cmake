# The tools' answers on a store damaged while it runs.
tolvex_test(mail_tools_damage SOURCES mail_tools_damage_test.cpp LIBS tolvex_mcp tolvex_test_support TIMEOUT 120)
