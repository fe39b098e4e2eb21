# Every test here talks to the program's one server on one PostgreSQL cluster: one process.
set(VELMORA_ONE_PROCESS ON)
# libpqxx drops a result when the restarted server has closed its connection (see
# tests/lsan.supp); the entry names libpqxx's frame, which only stacks unwound through the
# libraries' tables reach.
set(VELMORA_FULL_STACKS ON)
