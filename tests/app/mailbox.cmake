# The mailbox state of the model: message lists, selection, reading, tabs, older mail and previews.
add_library(tolvex_mailbox_fakes INTERFACE)
target_link_libraries(tolvex_mailbox_fakes INTERFACE tolvex_app_fakes tolvex_sync_fakes)
tolvex_test(message_list SOURCES message_list_test.cpp LIBS tolvex_mailbox_fakes)
tolvex_test(selection SOURCES selection_test.cpp LIBS tolvex_mailbox_fakes)
tolvex_test(reading_state SOURCES reading_state_test.cpp LIBS tolvex_mailbox_fakes)
tolvex_test(inbox_tabs SOURCES inbox_tabs_test.cpp LIBS tolvex_mailbox_fakes)
tolvex_test(model_older_mail SOURCES model_older_mail_test.cpp LIBS tolvex_mailbox_fakes)
tolvex_test(new_mail_merge SOURCES new_mail_merge_test.cpp LIBS tolvex_mailbox_fakes)
tolvex_test(previews SOURCES previews_test.cpp LIBS tolvex_mailbox_fakes)
tolvex_test(message_list_live SOURCES message_list_live_test.cpp LIBS tolvex_mailbox_fakes tolvex_net
  LABELS "integration;dovecot" TIMEOUT 120)
