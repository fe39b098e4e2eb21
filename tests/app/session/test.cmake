# The session tests write their files with the synthetic writers and run mkfixture itself.
target_link_libraries(${target} PRIVATE velmora_fixture)
add_dependencies(${target} mkfixture)
target_compile_definitions(${target} PRIVATE MKFIXTURE="$<TARGET_FILE:mkfixture>")
