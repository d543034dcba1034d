# Runs the host copied into an empty directory without its library, as a user who copies only the program
# does, and once with a broken library beside it: install must end with exit status 70 and one line that
# names the library, the directory looked in and the system's own reason.
#   HOST      the built host          LIBRARY  the file name it loads     PACKAGE  a package to install
#   WORK      a scratch directory     REASON   the system's reason for a missing library (a regex)
#   BROKEN_REASON  the same for a library that is not one    EMULATOR  "|"-separated, empty when native
#   OPTIONS   "|"-separated options before the command (a machine root)
cmake_policy(VERSION 3.20)
foreach(variable IN ITEMS HOST LIBRARY PACKAGE WORK REASON BROKEN_REASON)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()
string(REPLACE "|" ";" emulator "${EMULATOR}")
string(REPLACE "|" ";" options "${OPTIONS}")

# A library on the loader's default path would be found, rightly: there is nothing to see then.
if(NOT emulator)
  execute_process(COMMAND ldconfig -p OUTPUT_VARIABLE cache ERROR_QUIET)
  string(FIND "${cache}" "${LIBRARY} " found)
  if(NOT found EQUAL -1)
    message(STATUS "skipped: ${LIBRARY} is installed on this machine's library path, so the host finds it")
    return()
  endif()
endif()

get_filename_component(host_name ${HOST} NAME)
set(bin ${WORK}/alone/bin)
set(failures 0)
foreach(case IN ITEMS missing broken)
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${bin})
  file(COPY ${HOST} DESTINATION ${bin})
  set(reason "${REASON}")
  if(case STREQUAL broken)
    file(WRITE ${bin}/${LIBRARY} "not a library\n")
    set(reason "${BROKEN_REASON}")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${emulator} ${bin}/${host_name} ${options}
            install ${PACKAGE} list.ini
    WORKING_DIRECTORY ${WORK}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(FIND "${err}" "${LIBRARY}" names_library)
  # The directory as this platform spells it: /.../alone/bin, or Z:\...\alone\bin under Wine.
  string(FIND "${err}" "${bin}" names_directory)
  if(names_directory EQUAL -1)
    string(FIND "${err}" "alone\\bin\\${LIBRARY}" names_directory)
  endif()
  if(NOT status EQUAL 70)
    message(SEND_ERROR "${case}: exit status ${status}, not 70\nstdout: ${out}\nstderr: ${err}")
  elseif(NOT err MATCHES "^customcheck: [^\r\n]*\r?\n$")
    message(SEND_ERROR "${case}: not one line on stderr: ${err}")
  elseif(names_library EQUAL -1)
    message(SEND_ERROR "${case}: does not name ${LIBRARY}: ${err}")
  elseif(names_directory EQUAL -1)
    message(SEND_ERROR "${case}: does not name the directory it looked in (${bin}): ${err}")
  elseif(NOT err MATCHES "${reason}")
    message(SEND_ERROR "${case}: does not give the system's reason (${reason}): ${err}")
  else()
    message(STATUS "${case}: ${err}")
  endif()
endforeach()
