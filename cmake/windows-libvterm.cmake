# libvterm for the Windows build, compiled from its sources.
#
# Debian has no Windows build of libvterm, so the Windows build compiles Debian's libvterm
# source package, the version of the installed libvterm-dev, as the static library
# velmora_libvterm. The Linux build links the system's library (pkg-config vterm) instead;
# the fuzz build compiles the same sources, so that they carry the fuzzer's instrumentation.
#
# VELMORA_LIBVTERM_SOURCE_DIR: a libvterm 0.1.4 source tree (include/vterm.h, src/*.c).
# Left empty on a Debian host, scripts/get-windows-sources.sh fills it (a download on the
# first configure only). On Windows, point it at an unpacked libvterm 0.1.4 release.
set(VELMORA_LIBVTERM_SOURCE_DIR "" CACHE PATH "libvterm 0.1.4 source tree for the Windows build")

if(NOT VELMORA_LIBVTERM_SOURCE_DIR)
    find_program(VELMORA_APT_GET apt-get)
    if(NOT CMAKE_HOST_UNIX OR NOT VELMORA_APT_GET)
        message(FATAL_ERROR "Set VELMORA_LIBVTERM_SOURCE_DIR to a libvterm 0.1.4 source tree")
    endif()
    execute_process(
        COMMAND ${PROJECT_SOURCE_DIR}/scripts/get-windows-sources.sh ${PROJECT_BINARY_DIR}/sources
        OUTPUT_VARIABLE fetched RESULT_VARIABLE fetch_status)
    if(NOT fetch_status EQUAL 0)
        message(FATAL_ERROR "scripts/get-windows-sources.sh failed")
    endif()
    string(REGEX MATCH "libvterm=([^\n]*)" _ "${fetched}")
    set(VELMORA_LIBVTERM_SOURCE_DIR ${CMAKE_MATCH_1} CACHE PATH "" FORCE)
endif()

# The library's own build is a Makefile with libtool; its sources need nothing but a C99
# compiler (the encoding tables come generated in the source package). Third-party code: no
# warnings from it.
file(GLOB velmora_libvterm_sources ${VELMORA_LIBVTERM_SOURCE_DIR}/src/*.c)
add_library(velmora_libvterm STATIC ${velmora_libvterm_sources})
target_include_directories(velmora_libvterm SYSTEM PUBLIC ${VELMORA_LIBVTERM_SOURCE_DIR}/include)
target_include_directories(velmora_libvterm PRIVATE ${VELMORA_LIBVTERM_SOURCE_DIR}/src)
set_target_properties(velmora_libvterm PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
target_compile_options(velmora_libvterm PRIVATE -w)
