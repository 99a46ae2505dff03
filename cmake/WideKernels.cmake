# zandrik_wide_sources(<target> <PUBLIC|PRIVATE> <avx|avx2> <definition> <sources>...)
# Eight-lane kernels, compiled for the named instruction set into both builds
# (x86-64 Linux and 32-bit Windows) and chosen at run time (numerics/CpuFeatures.h);
# <definition> tells the target's code that they are there. Every kernel runs
# the operations of the four-lane SSE2 code in the same order, so each path
# gives the same bits.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i686|i386)$")
  set(ZANDRIK_WIDE_KERNELS ON)
else()
  set(ZANDRIK_WIDE_KERNELS OFF)
endif()

function(zandrik_wide_sources target scope isa definition)
  if(NOT ZANDRIK_WIDE_KERNELS)
    return()
  endif()
  target_sources(${target} PRIVATE ${ARGN})
  # -Wno-psabi: 32-byte vectors passed by value change no ABI we export.
  set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                              PROPERTIES COMPILE_OPTIONS "-m${isa};-Wno-psabi")
  target_compile_definitions(${target} ${scope} ${definition}=1)
endfunction()
