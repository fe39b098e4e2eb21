# The account section and the sync widgets talk to the backend stand-in (velmora-servidor on a
# throwaway PostgreSQL cluster, started on first use) through the cloud tests' harness.
target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/app/cloud/Backend.cpp
                                 ${PROJECT_SOURCE_DIR}/tests/support/ProgramHome.cpp)
target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/app/cloud)
target_link_libraries(${target} PRIVATE velmora_servidor_lib)
# The backend stand-in is started once per process, on one PostgreSQL cluster: one process.
set(VELMORA_ONE_PROCESS ON)
