# Installing and packaging. On POSIX, cmake --install puts the host, the library (with its ABI version), the
# header, a pkg-config file, a CMake package, the man page, the bash completion, the README and the licence
# where the GNU layout puts them; debian/ makes the Debian packages of that install. The Windows build makes
# a zip of the host, the DLL, the README and the licence instead.
include(GNUInstallDirs)

if(WIN32)
  # The host loads the DLL by its full path beside itself.
  target_compile_definitions(customcheck_tool PRIVATE CUSTOMCHECK_LIBRARY_NAME="$<TARGET_FILE_NAME:customcheck>")

  # customcheck-VERSION-win32.zip: customcheck.exe and CustomCheck.dll, stripped, README.md, LICENSE and the
  # JSON Schemas, and nothing else, so that unpacking it anywhere gives a host that finds its DLL. Their debug
  # information goes to customcheck-VERSION-win32-debug.zip (NAME.debug, which each stripped file names in its
  # .gnu_debuglink, as gdb looks for it). tests/CheckZip.cmake holds them to that.
  set(zip_file ${CMAKE_BINARY_DIR}/customcheck-${PROJECT_VERSION}-win32.zip)
  set(debug_zip_file ${CMAKE_BINARY_DIR}/customcheck-${PROJECT_VERSION}-win32-debug.zip)
  set(zip_stage ${CMAKE_BINARY_DIR}/zip-stage)
  set(debug_stage ${CMAKE_BINARY_DIR}/zip-debug-stage)
  file(GLOB schema_files ${CMAKE_SOURCE_DIR}/schemas/*.schema.json)
  set(strip_commands "")
  foreach(target IN ITEMS customcheck_host customcheck)
    set(name $<TARGET_FILE_NAME:${target}>)
    list(APPEND strip_commands
      COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${debug_stage}/${name}.debug
      COMMAND ${CMAKE_STRIP} --strip-debug --strip-unneeded -o ${zip_stage}/${name} $<TARGET_FILE:${target}>
      COMMAND ${CMAKE_COMMAND} -E chdir ${debug_stage} ${CMAKE_OBJCOPY} --add-gnu-debuglink=${name}.debug
              ${zip_stage}/${name})
  endforeach()
  add_custom_command(OUTPUT ${zip_file} ${debug_zip_file}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${zip_stage} ${debug_stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${zip_stage}/schemas ${debug_stage}
    ${strip_commands}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE ${zip_stage}
    COMMAND ${CMAKE_COMMAND} -E copy ${schema_files} ${zip_stage}/schemas
    COMMAND ${CMAKE_COMMAND} -E rm -f ${zip_file} ${debug_zip_file}
    COMMAND ${CMAKE_COMMAND} -E chdir ${zip_stage} ${CMAKE_COMMAND} -E tar cf ${zip_file} --format=zip -- .
    COMMAND ${CMAKE_COMMAND} -E chdir ${debug_stage} ${CMAKE_COMMAND} -E tar cf ${debug_zip_file} --format=zip -- .
    DEPENDS customcheck_host customcheck ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE ${schema_files}
    COMMENT "Packing customcheck-${PROJECT_VERSION}-win32.zip and its debug information"
    VERBATIM)
  add_custom_target(customcheck_zip ALL DEPENDS ${zip_file} ${debug_zip_file})
  set_property(TARGET customcheck_zip PROPERTY CUSTOMCHECK_ZIP_FILE ${zip_file})
  set_property(TARGET customcheck_zip PROPERTY CUSTOMCHECK_DEBUG_ZIP_FILE ${debug_zip_file})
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

set(package_config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/CustomCheck)
install(TARGETS customcheck_host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS customcheck EXPORT CustomCheckTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/CustomCheck.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# find_package(CustomCheck) gives the imported target CustomCheck::customcheck.
include(CMakePackageConfigHelpers)
configure_package_config_file(cmake/CustomCheckConfig.cmake.in ${CMAKE_BINARY_DIR}/CustomCheckConfig.cmake
  INSTALL_DESTINATION ${package_config_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/CustomCheckConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(EXPORT CustomCheckTargets NAMESPACE CustomCheck:: DESTINATION ${package_config_dir})
install(FILES ${CMAKE_BINARY_DIR}/CustomCheckConfig.cmake ${CMAKE_BINARY_DIR}/CustomCheckConfigVersion.cmake
  DESTINATION ${package_config_dir})

# pkg-config wants absolute paths, and cmake --install --prefix may name another prefix than the one
# configured, so customcheck.pc is written as it is installed, from the prefix of that install.
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR})
  set(pc_libdir ${CMAKE_INSTALL_LIBDIR})
else()
  set(pc_libdir "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE ${CMAKE_INSTALL_INCLUDEDIR})
  set(pc_includedir ${CMAKE_INSTALL_INCLUDEDIR})
else()
  set(pc_includedir "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(cmake/customcheck.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/customcheck.pc.in @ONLY)
install(CODE "
  file(READ [[${CMAKE_BINARY_DIR}/pkgconfig/customcheck.pc.in]] text)
  string(REPLACE \"%PREFIX%\" \"\${CMAKE_INSTALL_PREFIX}\" text \"\${text}\")
  file(WRITE [[${CMAKE_BINARY_DIR}/pkgconfig/customcheck.pc]] \"\${text}\")")
install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/customcheck.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The man page, from its scdoc source; without scdoc the build goes on without it.
find_program(CUSTOMCHECK_SCDOC scdoc)
if(CUSTOMCHECK_SCDOC)
  set(man_page ${CMAKE_BINARY_DIR}/customcheck.1)
  add_custom_command(OUTPUT ${man_page}
    COMMAND sh -c "\"$0\" < \"$1\" > \"$2.new\" && mv \"$2.new\" \"$2\""
            ${CUSTOMCHECK_SCDOC} ${CMAKE_SOURCE_DIR}/docs/customcheck.1.scd ${man_page}
    DEPENDS docs/customcheck.1.scd
    COMMENT "Building the man page customcheck.1"
    VERBATIM)
  add_custom_target(customcheck_man_page ALL DEPENDS ${man_page})
  install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "scdoc not found: the man page customcheck(1) is neither built nor installed (apt-get install scdoc)")
endif()

install(FILES completions/customcheck.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME customcheck)
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/customcheck)
# The JSON Schemas of the host's documents, for the tools that read them.
install(DIRECTORY schemas/ DESTINATION ${CMAKE_INSTALL_DATADIR}/customcheck/schemas FILES_MATCHING PATTERN "*.schema.json")
