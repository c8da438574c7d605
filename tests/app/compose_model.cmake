# Drafts, senders, templates and sending in the model, over scripted servers and against real ones.
tolvex_test(compose_model_drafts SOURCES compose_model_drafts_test.cpp LIBS tolvex_app_fakes tolvex_outbox_fakes)
tolvex_test(compose_model_senders SOURCES compose_model_senders_test.cpp LIBS tolvex_app_fakes tolvex_outbox_fakes)
tolvex_test(compose_model_templates SOURCES compose_model_templates_test.cpp LIBS tolvex_app_fakes tolvex_outbox_fakes)
tolvex_test(compose_model_sending SOURCES compose_model_sending_test.cpp LIBS tolvex_app_fakes tolvex_outbox_fakes)
tolvex_test(compose_model_live SOURCES compose_model_live_test.cpp
  LIBS tolvex_smtp_peer tolvex_app_fakes tolvex_outbox_fakes tolvex_net nlohmann_json::nlohmann_json
  LABELS "integration;dovecot;smtp" TIMEOUT 120)
