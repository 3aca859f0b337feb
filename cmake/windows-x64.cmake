# Cross-building for 64-bit Windows with Debian's mingw-w64 (gcc, posix threads, so that
# std::thread and std::mutex are there): the libraries scripts/windows-deps builds, and, through
# cmake/windows.cmake, Quillmarch.
#
# QM_WINDOWS_DEPS: the folder scripts/windows-deps installed the libraries into (libzip,
# pugixml, libdeflate, GoogleTest, libxlsxwriter); QM_WINDOWS_QT: its Qt, when the window is built.
# Both are searched before the compiler's own folder (zlib); nothing of the build machine is.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QM_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QM_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QM_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QM_MINGW_TRIPLE}-windres)

# Try-compiles see the same folders.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QM_WINDOWS_DEPS QM_WINDOWS_QT)

set(CMAKE_FIND_ROOT_PATH)
foreach(prefix ${QM_WINDOWS_QT} ${QM_WINDOWS_DEPS})
  list(APPEND CMAKE_FIND_ROOT_PATH ${prefix})
endforeach()
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${QM_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the libraries' own .pc files and never the build machine's.
set(qm_pc_dirs /usr/${QM_MINGW_TRIPLE}/lib/pkgconfig)
if(QM_WINDOWS_DEPS)
  list(PREPEND qm_pc_dirs ${QM_WINDOWS_DEPS}/lib/pkgconfig)
endif()
string(REPLACE ";" ":" qm_pc_dirs "${qm_pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${qm_pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_USE_CMAKE_PREFIX_PATH OFF)

# Qt's tools (moc, rcc, uic) run on the build machine: Debian's Qt of the same version.
if(QM_WINDOWS_QT)
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()
