# The end-to-end sync test runs the backend stand-in in-process; it is built only where the
# server library is (the dev preset). Elsewhere the program builds and skips.
if(TARGET velmora_servidor_lib)
  target_link_libraries(${target} PRIVATE velmora_test_server)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/server/comum)
  target_compile_definitions(${target} PRIVATE VELMORA_COM_SERVIDOR=1)
endif()
# The backend stand-in is started once per process, on one PostgreSQL cluster: one process.
set(VELMORA_ONE_PROCESS ON)
