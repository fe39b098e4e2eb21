# The analysis screen tests run over libraries built with the fixture writers, and the shell's
# hooks are tested through the program's own window.
target_link_libraries(${target} PRIVATE velmora_dbfixture VelmoraApp)
