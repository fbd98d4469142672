# Cross build for the device (32-bit little-endian MIPS): Debian's
# mipsel-linux-gnu compiler against the sysroot of Debian's mipsel libraries
# that scripts/sysroot.sh unpacks. Programs of the build machine (sox,
# python3, pkg-config) come from the host; libraries, headers and CMake
# packages only from the sysroot. Tests run under qemu-mipsel.
#   cmake -S . -B build-mipsel -DCMAKE_TOOLCHAIN_FILE=cmake/mipsel-toolchain.cmake \
#         -DKIT_SYSROOT=build-mipsel/sysroot -DKIT_HOST_TOOLS=build-mipsel/host/kit-host-tools.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(CMAKE_LIBRARY_ARCHITECTURE mipsel-linux-gnu)

if(NOT KIT_SYSROOT)
  get_filename_component(KIT_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../build-mipsel/sysroot ABSOLUTE)
endif()
get_filename_component(KIT_SYSROOT ${KIT_SYSROOT} ABSOLUTE)
set(KIT_SYSROOT ${KIT_SYSROOT} CACHE PATH "Sysroot of the device's libraries (scripts/sysroot.sh)")
if(NOT EXISTS ${KIT_SYSROOT}/usr/include/mipsel-linux-gnu)
  message(FATAL_ERROR "no device sysroot at ${KIT_SYSROOT}: run scripts/sysroot.sh")
endif()
set(CMAKE_SYSROOT ${KIT_SYSROOT})
set(CMAKE_C_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The libraries' own dependencies (libmpv's codecs, libcurl's) are found by
# the linker in the sysroot's library folders.
set(kit_sysroot_libs ${KIT_SYSROOT}/usr/lib/mipsel-linux-gnu ${KIT_SYSROOT}/lib/mipsel-linux-gnu)
list(JOIN kit_sysroot_libs : kit_rpath_link)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${kit_rpath_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,-rpath-link,${kit_rpath_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${kit_rpath_link}")

# pkg-config reads the sysroot's .pc files only and prefixes their paths.
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${KIT_SYSROOT})
set(ENV{PKG_CONFIG_LIBDIR}
    ${KIT_SYSROOT}/usr/lib/mipsel-linux-gnu/pkgconfig:${KIT_SYSROOT}/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The emulator of the device's programs: this machine's qemu-mipsel, or the
# one scripts/sysroot.sh kept in the sysroot.
find_program(KIT_QEMU NAMES qemu-mipsel-static qemu-mipsel
             HINTS ${KIT_SYSROOT}/.qemu NO_CMAKE_FIND_ROOT_PATH)
if(KIT_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KIT_QEMU} -L ${KIT_SYSROOT})
endif()
