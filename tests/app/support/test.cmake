# The Secret Service test talks to GLib's shared session connection (the one the keyring's client
# library uses) to keep it from ending the process when the test's own bus goes away.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELMORA_GIO REQUIRED IMPORTED_TARGET gio-2.0)
target_link_libraries(${target} PRIVATE PkgConfig::VELMORA_GIO)
# GLib's headers name a structure member "signals", which Qt's keyword macro of the same name (in
# the group's precompiled header) turns into "public:": this program parses its own headers.
set_target_properties(${target} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
# For the same reason its file is compiled alone, not batched with the others (see velmora_unity).
set_source_files_properties(${dir}/secret_service_test.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
