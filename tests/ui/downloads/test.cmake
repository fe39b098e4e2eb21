# The pictures test runs the picture renderer; it must be built first.
add_dependencies(${target} velmora-telas)
target_compile_definitions(${target} PRIVATE VELMORA_TELAS_PROGRAM="$<TARGET_FILE:velmora-telas>")
