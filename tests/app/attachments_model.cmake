# Previewing, opening and saving attachments from the model, and their private temporary copies.
tolvex_test(attachment_files SOURCES attachment_files_test.cpp LIBS tolvex_app_fakes)
