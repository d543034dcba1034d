# Installs the build into a fresh prefix with cmake --install, as a user does, and checks what lands where:
# the files in their places, the library's soname and links, the host's run path and that the installed host
# finds its library through it, and a program built against the install both by pkg-config and by
# find_package(CustomCheck) that links and runs the library.
#   BUILD_DIR  the build    WORK  a scratch directory    PACKAGE  a package to install
#   BINDIR LIBDIR INCLUDEDIR DATADIR MANDIR  the GNU layout the build was configured with
#   LIBRARY  the library's file, SONAME its soname, LINKNAME its name for the linker
#   MAN_PAGE  whether the build made the man page    CONSUMER  tests/install-consumer
#   C_COMPILER GENERATOR MAKE_PROGRAM  to build the consumer    VERSION  the project's version
cmake_policy(VERSION 3.20)
set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " line "${ARGN}")
    message(FATAL_ERROR "${line}: exit status ${status}\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

# An install of a fresh copy of the package (an install makes the sources of read-only entries read-only)
# into a fresh machine root, by a program run with no LD_LIBRARY_PATH.
function(expect_installs name)
  file(REMOVE_RECURSE ${WORK}/${name})
  file(COPY ${PACKAGE}/ DESTINATION ${WORK}/${name}/package)
  run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH CUSTOMCHECK_ROOT=${WORK}/${name}/root ${ARGN}
      ${WORK}/${name}/package list.ini)
  foreach(file IN ITEMS filter.dll help.chm layout.ini setup.dat)
    if(NOT EXISTS ${WORK}/${name}/root/spool/drivers/w32x86/${file})
      message(FATAL_ERROR "${name}: ${file} was not installed")
    endif()
  endforeach()
endfunction()

find_program(pkg_config_program pkg-config)
if(NOT pkg_config_program)
  message(FATAL_ERROR "pkg-config not found: install pkgconf (scripts/test does) to test the install")
endif()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

set(expected
  ${BINDIR}/customcheck
  ${LIBDIR}/${LIBRARY}
  ${LIBDIR}/${SONAME}
  ${LIBDIR}/${LINKNAME}
  ${INCLUDEDIR}/CustomCheck.h
  ${LIBDIR}/pkgconfig/customcheck.pc
  ${LIBDIR}/cmake/CustomCheck/CustomCheckConfig.cmake
  ${LIBDIR}/cmake/CustomCheck/CustomCheckConfigVersion.cmake
  ${LIBDIR}/cmake/CustomCheck/CustomCheckTargets.cmake
  ${DATADIR}/bash-completion/completions/customcheck
  ${DATADIR}/doc/customcheck/README.md
  ${DATADIR}/doc/customcheck/LICENSE
  ${DATADIR}/customcheck/schemas/install.schema.json
  ${DATADIR}/customcheck/schemas/plan.schema.json
  ${DATADIR}/customcheck/schemas/check.schema.json
  ${DATADIR}/customcheck/schemas/show.schema.json
  ${DATADIR}/customcheck/schemas/restart.schema.json
  ${DATADIR}/customcheck/schemas/error.schema.json
  ${DATADIR}/customcheck/schemas/common.schema.json)
if(MAN_PAGE)
  list(APPEND expected ${MANDIR}/man1/customcheck.1)
endif()
foreach(file IN LISTS expected)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "cmake --install did not install ${file}")
  endif()
endforeach()

# libcustomcheck.so -> libcustomcheck.so.1 -> libcustomcheck.so.1.0.0, and the soname inside it.
foreach(link IN ITEMS "${LINKNAME}:${SONAME}" "${SONAME}:${LIBRARY}")
  string(REPLACE ":" ";" link "${link}")
  list(GET link 0 name)
  list(GET link 1 target)
  if(NOT IS_SYMLINK ${prefix}/${LIBDIR}/${name})
    message(FATAL_ERROR "${name} is not a link")
  endif()
  file(READ_SYMLINK ${prefix}/${LIBDIR}/${name} points_to)
  if(NOT points_to STREQUAL target)
    message(FATAL_ERROR "${name} points to ${points_to}, not ${target}")
  endif()
endforeach()
run(readelf -d ${prefix}/${LIBDIR}/${LIBRARY})
string(FIND "${out}" "Library soname: [${SONAME}]" found)
if(found EQUAL -1)
  message(FATAL_ERROR "${LIBRARY} has not the soname ${SONAME}:\n${out}")
endif()

# The host's run path: DT_RUNPATH (LD_LIBRARY_PATH goes first), relative to the program, to the library
# directory. And it works: the installed host, with no library beside it, installs the package.
file(RELATIVE_PATH library_dir_from_program /${BINDIR} /${LIBDIR})
run(readelf -d ${prefix}/${BINDIR}/customcheck)
string(FIND "${out}" "(RUNPATH)            Library runpath: [$ORIGIN/${library_dir_from_program}]" found)
if(found EQUAL -1 OR out MATCHES "\\(RPATH\\)")
  message(FATAL_ERROR "the installed host's run path is not $ORIGIN/${library_dir_from_program}:\n${out}")
endif()
expect_installs(host ${prefix}/${BINDIR}/customcheck install)

# pkg-config, from the installed file alone (a customcheck.pc of the machine's must not answer).
set(pkg_config ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${prefix}/${LIBDIR}/pkgconfig --unset=PKG_CONFIG_PATH
    --unset=PKG_CONFIG_SYSROOT_DIR ${pkg_config_program})
foreach(query IN ITEMS "--modversion:${VERSION}" "--cflags:-I${prefix}/${INCLUDEDIR}"
                       "--libs:-L${prefix}/${LIBDIR} -lcustomcheck")
  string(FIND "${query}" ":" colon)
  string(SUBSTRING "${query}" 0 ${colon} option)
  math(EXPR colon "${colon} + 1")
  string(SUBSTRING "${query}" ${colon} -1 expected_answer)
  run(${pkg_config} ${option} customcheck)
  string(STRIP "${out}" answer)
  if(NOT answer STREQUAL expected_answer)
    message(FATAL_ERROR "pkg-config ${option} customcheck gives '${answer}', not '${expected_answer}'")
  endif()
endforeach()
run(${pkg_config} --cflags --libs customcheck)
separate_arguments(flags UNIX_COMMAND "${out}")
run(${C_COMPILER} ${CONSUMER}/Consumer.c ${flags} -Wl,-rpath,${prefix}/${LIBDIR} -o ${WORK}/consumer-pkg-config)
expect_installs(pkg-config ${WORK}/consumer-pkg-config)

# find_package(CustomCheck), searching the install's prefix only.
run(${CMAKE_COMMAND} -S ${CONSUMER} -B ${WORK}/consumer-build -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF
    -DCMAKE_FIND_USE_SYSTEM_ENVIRONMENT_PATH=OFF -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run(${CMAKE_COMMAND} --build ${WORK}/consumer-build)
expect_installs(find-package ${WORK}/consumer-build/consumer)
message(STATUS "installed into ${prefix}: ${expected}")
