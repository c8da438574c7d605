# Mail actions of the model: undo offers, marks shown in the list, the commit after the undo window, snooze,
# folder-wide actions and the drafts lists.
tolvex_test(model_mail_actions SOURCES model_mail_actions_test.cpp LIBS tolvex_mailbox_fakes)
tolvex_test(change_commit SOURCES change_commit_test.cpp LIBS tolvex_mailbox_fakes)
tolvex_test(model_snooze SOURCES model_snooze_test.cpp LIBS tolvex_mailbox_fakes)
tolvex_test(mark_all_read SOURCES mark_all_read_test.cpp LIBS tolvex_mailbox_fakes)
tolvex_test(draft_lists SOURCES draft_lists_test.cpp LIBS tolvex_mailbox_fakes tolvex_outbox_fakes)
tolvex_test(mail_actions_live SOURCES mail_actions_live_test.cpp
  LIBS tolvex_smtp_peer tolvex_mailbox_fakes tolvex_net nlohmann_json::nlohmann_json LABELS "integration;dovecot;smtp" TIMEOUT 120)
tolvex_test(list_marks SOURCES list_marks_test.cpp LIBS tolvex_mailbox_fakes)
