# The outbox, drafts and server search of the syncer, over the scripted IMAP session and SMTP transport.
add_library(tolvex_outbox_fakes STATIC ${CMAKE_CURRENT_LIST_DIR}/fake_smtp_transport.cpp)
target_link_libraries(tolvex_outbox_fakes PUBLIC tolvex_sync_fakes)
tolvex_test(outbox SOURCES outbox_test.cpp LIBS tolvex_outbox_fakes)
tolvex_test(outbox_drafts SOURCES outbox_drafts_test.cpp LIBS tolvex_outbox_fakes)
tolvex_test(outbox_search SOURCES outbox_search_test.cpp LIBS tolvex_outbox_fakes)
tolvex_test(outbox_live SOURCES outbox_live_test.cpp
  LIBS tolvex_smtp_peer tolvex_sync_fakes tolvex_net nlohmann_json::nlohmann_json LABELS "integration;dovecot;smtp" TIMEOUT 120)
