# The console talks to the backend stand-in (velmora-servidor on a throwaway PostgreSQL cluster,
# started on first use) and, for what the stand-in cannot do (an account that cannot be read back,
# a row without an id), to scripted peers on loopback, through the cloud tests' harness.
# The time zone is the account tests' (tests/ui/account/Environment.cpp).
target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/app/cloud/Backend.cpp
                                 ${PROJECT_SOURCE_DIR}/tests/app/cloud/ScriptedPeer.cpp
                                 ${PROJECT_SOURCE_DIR}/tests/support/ProgramHome.cpp
                                 ${PROJECT_SOURCE_DIR}/tests/ui/account/Environment.cpp)
target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/app/cloud)
target_link_libraries(${target} PRIVATE velmora_servidor_lib)
# The backend stand-in is started once per process, on one PostgreSQL cluster: one process.
set(VELMORA_ONE_PROCESS ON)
