# Every test here talks to the program's one server on one PostgreSQL cluster: one process.
set(VELMORA_ONE_PROCESS ON)
# The mail tests run the velmora-servidor program itself, so the program is built first.
add_dependencies(${target} velmora-servidor)
