# zandrik_deliverable(<target> "<file name>" <sources>...)
# One machine as the host loads it: a shared library named exactly after its
# deliverable, exporting GetInfo and CreateMachine and nothing else.
function(zandrik_deliverable target file_name)
  add_library(${target} SHARED ${ARGN})
  target_link_libraries(${target} PRIVATE zandrik_framework)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME "${file_name}"
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(NOT WIN32)
    target_link_options(${target} PRIVATE
      "-Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/exports.map" -Wl,--no-undefined)
    # Only $ORIGIN, also in the build tree: the LV2 bundles carry copies.
    set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
  endif()
  set_property(GLOBAL APPEND PROPERTY ZANDRIK_DELIVERABLES ${target})
endfunction()

# zandrik_showcases(<file>): the showcase rows of the machines in this folder
# (format: host/Showcase.h), copied into showcases/ beside the programs, named
# after the folder, where machine-host demo and the cross-build check read them.
function(zandrik_showcases file)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  configure_file(${file} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/showcases/${folder}.txt COPYONLY)
endfunction()
