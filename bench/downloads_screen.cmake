# The downloads screen benchmark measures ZavoraUI (Qt Widgets); a core-only configuration
# skips it.
if(TARGET ZavoraUI)
  target_link_libraries(bench_downloads_screen PRIVATE ZavoraUI ZavoraCore Qt6::Widgets)
else()
  set_target_properties(bench_downloads_screen PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
