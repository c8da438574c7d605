tolvex_test(ai_pane_model SOURCES ai_pane_model_test.cpp LIBS tolvex_app_fakes)
tolvex_test(ai_pane_keyring SOURCES ai_pane_keyring_test.cpp LIBS tolvex_app_fakes LABELS "unit;keyring")
tolvex_test(agent_commands SOURCES agent_commands_test.cpp LIBS tolvex_app_fakes)
