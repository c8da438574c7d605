# The open message's mailbox state in the model: search, invitations, remote images, unsubscribe and
# sign-in codes, over a real store and scripted syncers.
add_library(tolvex_open_message_fakes INTERFACE)
target_link_libraries(tolvex_open_message_fakes INTERFACE tolvex_mailbox_fakes)
tolvex_test(model_search SOURCES model_search_test.cpp LIBS tolvex_open_message_fakes)
tolvex_test(signin_codes SOURCES signin_codes_test.cpp LIBS tolvex_open_message_fakes)
target_link_libraries(tolvex_open_message_fakes INTERFACE tolvex_outbox_fakes)
tolvex_test(invitations_model SOURCES invitations_model_test.cpp LIBS tolvex_open_message_fakes)
tolvex_test(remote_images SOURCES remote_images_test.cpp LIBS tolvex_open_message_fakes)
tolvex_test(unsubscribe_model SOURCES unsubscribe_model_test.cpp LIBS tolvex_open_message_fakes)
tolvex_test(unsubscribe_model_live
  SOURCES unsubscribe_model_live_test.cpp
  LIBS tolvex_smtp_peer tolvex_site_stub tolvex_open_message_fakes tolvex_net nlohmann_json::nlohmann_json LABELS "integration;smtp" TIMEOUT 120)
