# Where the installed host finds its library: the library's ABI version and the host's run path.
include(GNUInstallDirs)

if(WIN32)
  # The host loads the DLL by its full path beside itself.
  target_compile_definitions(customcheck_tool PRIVATE CUSTOMCHECK_LIBRARY_NAME="$<TARGET_FILE_NAME:customcheck>")
  return()
endif()

# The library's file is libcustomcheck.so.1.0.0, its soname libcustomcheck.so.1: a new major version is a
# new ABI and installs beside the old one.
set_target_properties(customcheck PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  EXPORT_NAME customcheck)
target_include_directories(customcheck INTERFACE $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>)

# The host opens the library by its soname, first beside itself (the build tree, an unpacked copy) and then
# by the loader's search, which its run path extends by the install's library directory. The run path is
# relative to the program ($ORIGIN), so an installed tree still works when it is moved, and the same path
# goes into the host's message for a library that cannot be found.
file(RELATIVE_PATH library_dir_from_program ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
target_compile_definitions(customcheck_tool PRIVATE
  CUSTOMCHECK_LIBRARY_NAME="$<TARGET_SONAME_FILE_NAME:customcheck>"
  CUSTOMCHECK_LIBRARY_DIR_FROM_PROGRAM="${library_dir_from_program}")
# Written at link time (the build tree's host carries it too, where the directory does not exist), and as
# DT_RUNPATH, which LD_LIBRARY_PATH can override, rather than DT_RPATH.
set_target_properties(customcheck_host PROPERTIES
  INSTALL_RPATH "$ORIGIN/${library_dir_from_program}"
  BUILD_WITH_INSTALL_RPATH ON)
target_link_options(customcheck_host PRIVATE -Wl,--enable-new-dtags)
