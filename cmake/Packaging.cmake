# The release: its version in machine-host, the installed layout and the two
# packages, the Windows DLLs for Buzz and the Linux build.
target_compile_definitions(machine-host PRIVATE "ZANDRIK_VERSION=\"${PROJECT_VERSION}\"")
if(WIN32)
  return()
endif()

# Everything machine-host loads lies beside it, as in the build tree: the
# machines, the stand-in desktop they link and the showcases.
get_property(deliverables GLOBAL PROPERTY ZANDRIK_DELIVERABLES)
set_target_properties(machine-host PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS machine-host ${deliverables} zandrik_desktop
        RUNTIME DESTINATION bin COMPONENT programs
        LIBRARY DESTINATION bin COMPONENT programs)
install(DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/showcases DESTINATION bin COMPONENT programs)
# The users' README (the developers' README.md stays with the sources).
block()
  set(VERSION ${PROJECT_VERSION})
  configure_file(packaging/README-LINUX.txt README @ONLY)
endblock()
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README LICENSE CHANGES docs/MACHINES.md DESTINATION share/doc/zandrik-machines
        COMPONENT programs)

# `cmake --build --preset native --target packages` writes both packages into
# build/native/packages; the DLLs come from the Windows build (ZANDRIK_WINDOWS_BIN)
# and are stripped with the cross toolchain's strip.
find_program(ZANDRIK_WINDOWS_STRIP NAMES i686-w64-mingw32-strip)
set(names "")
foreach(target IN LISTS deliverables)
  get_target_property(name ${target} OUTPUT_NAME)
  list(APPEND names "${name}")
endforeach()
# The file names have spaces; "|" keeps the list one argument.
string(REPLACE ";" "|" names "${names}")
set(ZANDRIK_MAKE_PACKAGES
    ${CMAKE_COMMAND} "-DVERSION=${PROJECT_VERSION}" "-DPROCESSOR=${CMAKE_SYSTEM_PROCESSOR}"
    "-DSOURCE=${PROJECT_SOURCE_DIR}" "-DBUILD=${CMAKE_BINARY_DIR}" "-DWINDOWS_BIN=${ZANDRIK_WINDOWS_BIN}"
    "-DDELIVERABLES=${names}" "-DSTRIP=${CMAKE_STRIP}" "-DWINDOWS_STRIP=${ZANDRIK_WINDOWS_STRIP}")
set(ZANDRIK_PACKAGE_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/MakePackages.cmake)
add_custom_target(packages COMMAND ${ZANDRIK_MAKE_PACKAGES} "-DOUTPUT=${CMAKE_BINARY_DIR}/packages"
                                   -P ${ZANDRIK_PACKAGE_SCRIPT} VERBATIM)
get_property(bundles GLOBAL PROPERTY ZANDRIK_LV2_BUNDLES)
add_dependencies(packages machine-host ${deliverables} zandrik_desktop ${bundles})
