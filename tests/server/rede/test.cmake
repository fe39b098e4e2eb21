# One test runs the velmora-servidor program itself, so the program is built first.
add_dependencies(${target} velmora-servidor)
