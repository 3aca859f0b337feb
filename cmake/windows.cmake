# The `windows` presets' toolchain: cmake/windows-x64.cmake, with the folders of what Quillmarch
# links on Windows asked of scripts/windows-deps when they are not given (-DQM_WINDOWS_DEPS=...,
# -DQM_WINDOWS_QT=...): it builds them the first time, and names them at once after that. Qt is
# asked for only when the window is built.
# (A try-compile's project reads this file too, without the cache: it is given the folders.)
if(NOT PROJECT_NAME STREQUAL "CMAKE_TRY_COMPILE")
  set(qm_what libs)
  if(NOT DEFINED QUILLMARCH_WINDOW OR QUILLMARCH_WINDOW)
    list(APPEND qm_what qt)
  endif()
  foreach(what ${qm_what})
    if(what STREQUAL "qt")
      set(var QM_WINDOWS_QT)
    else()
      set(var QM_WINDOWS_DEPS)
    endif()
    if(NOT ${var})
      execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/windows-deps ${what}
        OUTPUT_VARIABLE folder OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "scripts/windows-deps ${what} failed")
      endif()
      set(${var} ${folder} CACHE PATH "Built by scripts/windows-deps ${what}" FORCE)
    endif()
  endforeach()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/windows-x64.cmake)
# The programs are linked whole (-static): zlib's static library, not its DLL's import library,
# for them and for the Qt libraries that use it.
set(ZLIB_USE_STATIC_LIBS ON)
