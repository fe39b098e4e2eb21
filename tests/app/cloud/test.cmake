# The cloud tests talk to the backend stand-in (server library, started in-process on a throwaway
# cluster on first use) and to scripted peers on loopback; the end-to-end test imports a session
# file from the synthetic writers.
target_link_libraries(${target} PRIVATE velmora_test_server velmora_fixture)
# The backend stand-in is started once per process, on one PostgreSQL cluster: one process.
set(VELMORA_ONE_PROCESS ON)
