# The Ask AI chat: its texts (no widgets), the input and footnote, the turns and transcript, and the
# reader's chat pane.
tolvex_test(ask_chat_texts SOURCES ask_chat_texts_test.cpp LIBS tolvex_gui tolvex_gui_test_support)
tolvex_test(ask_chat_views SOURCES ask_chat_views_test.cpp
  LIBS tolvex_model_server tolvex_gui tolvex_gui_test_support nlohmann_json::nlohmann_json LABELS gui TIMEOUT 90)
