# cmake -DVERSION=... -DPROCESSOR=... -DSOURCE=... -DBUILD=... -DWINDOWS_BIN=...
#       -DDELIVERABLES="Zandrik A|Zandrik B|..." -DSTRIP=... -DWINDOWS_STRIP=...
#       -DOUTPUT=... -P MakePackages.cmake
# Writes into OUTPUT zandrik-machines-VERSION-win32.zip (the DLLs for Buzz,
# machine-host.exe, the users' texts and the machine guide with Windows line
# ends) and
# zandrik-machines-VERSION-linux-PROCESSOR.tar.gz (the native build as
# `cmake --install` lays it out, with the users' README on top). Every binary
# in both is stripped: users need no debugging information.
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

# strip_binaries(<program> <file>...): symbols and debugging sections removed in place.
function(strip_binaries program)
  foreach(file IN LISTS ARGN)
    execute_process(COMMAND "${program}" --strip-all "${file}" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endfunction()

# windows_text(<source> <name>): a text for the zip, with @VERSION@ and @DLLS@
# filled in and every line ending as Windows' editors expect (CR LF), also the
# lines that the filling brings.
function(windows_text source name)
  file(READ "${source}" text)
  string(CONFIGURE "${text}" text @ONLY)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${stage}/${windows}/${name}" "${text}")
endfunction()

# The zip: the DLLs, then the texts as Windows users open them.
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
if(NOT EXISTS "${WINDOWS_STRIP}")
  message(FATAL_ERROR "no strip for the DLLs (${WINDOWS_STRIP}): install g++-mingw-w64-i686")
endif()
file(GLOB windows_binaries "${stage}/${windows}/*.dll" "${stage}/${windows}/*.exe")
strip_binaries("${WINDOWS_STRIP}" ${windows_binaries})
windows_text("${SOURCE}/packaging/README-WINDOWS.txt" README.txt)
windows_text("${SOURCE}/packaging/INSTALL-BUZZ.txt" INSTALL-BUZZ.txt)
windows_text("${SOURCE}/LICENSE" LICENSE.txt)
windows_text("${SOURCE}/CHANGES" CHANGES.txt)
windows_text("${SOURCE}/docs/MACHINES.md" MACHINES.txt)
archive(${windows} ${windows}.zip cf --format=zip)

# The tarball: the installed tree, every ELF file in it stripped (the LV2
# bundles are installed as built), and the users' README on top.
set(linux "zandrik-machines-${VERSION}-linux-${PROCESSOR}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${stage}/${linux}" --strip OUTPUT_QUIET
                COMMAND_ERROR_IS_FATAL ANY)
file(GLOB_RECURSE installed LIST_DIRECTORIES false "${stage}/${linux}/*")
set(linux_binaries "")
foreach(file IN LISTS installed)
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    list(APPEND linux_binaries "${file}")
  endif()
endforeach()
strip_binaries("${STRIP}" ${linux_binaries})
file(COPY_FILE "${stage}/${linux}/share/doc/zandrik-machines/README" "${stage}/${linux}/README")
archive(${linux} ${linux}.tar.gz czf)
file(REMOVE_RECURSE "${stage}")
