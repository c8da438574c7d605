tolvex_test(avatar_initials SOURCES avatar_initials_test.cpp LIBS tolvex_app)
