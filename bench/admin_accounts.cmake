# The accounts table benchmark draws widgets (offscreen); a configuration without the application
# (core only) skips it.
if(TARGET ZavoraUI)
  target_link_libraries(bench_admin_accounts PRIVATE ZavoraUI ZavoraCore Qt6::Widgets)
else()
  set_target_properties(bench_admin_accounts PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
