# The model's AI side: the provider choice, the cards, the ask turns and the gathering of mail.
tolvex_test(ai_config SOURCES ai_config_test.cpp LIBS tolvex_ai tolvex_app_fakes)
tolvex_test(ask_gathering SOURCES ask_gathering_test.cpp LIBS tolvex_ai tolvex_mailbox_fakes)
tolvex_test(ai_cards SOURCES ai_cards_test.cpp LIBS tolvex_ai tolvex_mailbox_fakes)
tolvex_test(ask_turns SOURCES ask_turns_test.cpp LIBS tolvex_model_server tolvex_ai tolvex_mailbox_fakes
  nlohmann_json::nlohmann_json TIMEOUT 120)
tolvex_test(ai_config_keyring SOURCES ai_config_keyring_test.cpp LIBS tolvex_ai tolvex_app_fakes
  LABELS "integration;keyring")
