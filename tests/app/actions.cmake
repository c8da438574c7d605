# Mail actions of the model: undo offers, the commit after the undo window, snooze, folder-wide actions
# and the drafts lists.
tolvex_test(model_mail_actions SOURCES model_mail_actions_test.cpp LIBS tolvex_mailbox_fakes)
tolvex_test(change_commit SOURCES change_commit_test.cpp LIBS tolvex_mailbox_fakes)
