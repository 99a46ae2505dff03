# cmake -DVERSION=... -DPROCESSOR=... -DSOURCE=... -DBUILD=... -DWINDOWS_BIN=...
#       -DDELIVERABLES="Zandrik A|Zandrik B|..." -DOUTPUT=... -P MakePackages.cmake
# Writes into OUTPUT zandrik-machines-VERSION-win32.zip (the DLLs for Buzz,
# machine-host.exe, how to install them, the machine guide, the licence and the
# changes) and
# zandrik-machines-VERSION-linux-PROCESSOR.tar.gz (the native build as
# `cmake --install --strip` lays it out).
string(REPLACE "|" ";" deliverables "${DELIVERABLES}")
set(stage "${OUTPUT}/stage")
# Packages of other versions go: the folder holds this build's two alone.
file(GLOB earlier "${OUTPUT}/zandrik-machines-*")
file(REMOVE_RECURSE "${stage}" ${earlier})

# archive(<folder> <file> <tar flags> [<options>...])
function(archive folder file flags)
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar ${flags} "${OUTPUT}/${file}" ${ARGN} -- "${folder}"
                  WORKING_DIRECTORY "${stage}" COMMAND_ERROR_IS_FATAL ANY)
  message(STATUS "${OUTPUT}/${file}")
endfunction()

set(windows "zandrik-machines-${VERSION}-win32")
set(DLLS "")
foreach(name IN LISTS deliverables)
  set(dll "${WINDOWS_BIN}/${name}.dll")
  if(NOT EXISTS "${dll}")
    message(FATAL_ERROR "${dll} is missing: build the windows preset first")
  endif()
  file(COPY "${dll}" DESTINATION "${stage}/${windows}")
  string(APPEND DLLS "  ${name}.dll\n")
endforeach()
# machine-host.exe beside the DLLs: it lists, describes and runs them.
if(NOT EXISTS "${WINDOWS_BIN}/machine-host.exe")
  message(FATAL_ERROR "${WINDOWS_BIN}/machine-host.exe is missing: build the windows preset first")
endif()
file(COPY "${WINDOWS_BIN}/machine-host.exe" DESTINATION "${stage}/${windows}")
configure_file("${SOURCE}/packaging/INSTALL-BUZZ.txt" "${stage}/${windows}/INSTALL-BUZZ.txt" @ONLY NEWLINE_STYLE CRLF)
configure_file("${SOURCE}/docs/MACHINES.md" "${stage}/${windows}/MACHINES.txt" @ONLY NEWLINE_STYLE CRLF)
file(COPY "${SOURCE}/LICENSE" "${SOURCE}/CHANGES" DESTINATION "${stage}/${windows}")
archive(${windows} ${windows}.zip cf --format=zip)

set(linux "zandrik-machines-${VERSION}-linux-${PROCESSOR}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${stage}/${linux}" --strip OUTPUT_QUIET
                COMMAND_ERROR_IS_FATAL ANY)
archive(${linux} ${linux}.tar.gz czf)
file(REMOVE_RECURSE "${stage}")
