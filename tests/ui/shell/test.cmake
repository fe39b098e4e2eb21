# The shell tests build the program's composition root and update hook too.
target_link_libraries(${target} PRIVATE VelmoraApp)
