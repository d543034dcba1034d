# The header-only libraries the host is written with: CLI11 (command line) and nlohmann/json (JSON and SARIF),
# from Debian's libcli11-dev and nlohmann-json3-dev. A cross build cannot search the build machine's
# /usr/include as a whole (its C library's headers would stand in for the target's), so it gets a directory
# that holds those two libraries alone.
find_path(CUSTOMCHECK_CLI11_INCLUDE CLI/CLI.hpp PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH
  NO_DEFAULT_PATH)
find_path(CUSTOMCHECK_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH
  NO_DEFAULT_PATH)
if(NOT CUSTOMCHECK_CLI11_INCLUDE OR NOT CUSTOMCHECK_JSON_INCLUDE)
  message(FATAL_ERROR "CLI11 and nlohmann/json are needed: apt-get install libcli11-dev nlohmann-json3-dev")
endif()
set(CUSTOMCHECK_HEADER_LIBRARIES ${CMAKE_BINARY_DIR}/header-libraries)
file(MAKE_DIRECTORY ${CUSTOMCHECK_HEADER_LIBRARIES})
foreach(pair "CLI;${CUSTOMCHECK_CLI11_INCLUDE}" "nlohmann;${CUSTOMCHECK_JSON_INCLUDE}")
  list(GET pair 0 name)
  list(GET pair 1 root)
  if(NOT EXISTS ${CUSTOMCHECK_HEADER_LIBRARIES}/${name})
    file(CREATE_LINK ${root}/${name} ${CUSTOMCHECK_HEADER_LIBRARIES}/${name} SYMBOLIC)
  endif()
endforeach()
