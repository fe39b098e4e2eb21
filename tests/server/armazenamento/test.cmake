# Every test here talks to the program's one server on one PostgreSQL cluster: one process.
set(VELMORA_ONE_PROCESS ON)
