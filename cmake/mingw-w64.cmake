# Cross build for 64-bit Windows with MinGW-w64 from a Debian host:
#
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DVELMORA_BUILD_APP=OFF
#
# Uses the posix-threads variant of the compiler (std::thread needs it) and links everything
# statically, so an executable runs under Wine or on a bare Windows machine without any
# MinGW DLL next to it. The code is compiled against the Windows 7 API level, the oldest
# system the program supports. When Wine is installed it is the emulator, so ctest in the
# build folder runs the tests through it (scripts/test-windows.sh sets up the Wine prefix).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELMORA_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELMORA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELMORA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELMORA_MINGW_TRIPLE}-windres)

set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0601 -DWINVER=0x0601")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0601 -DWINVER=0x0601")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Libraries and headers come from the MinGW sysroot only, never from the host's /usr.
set(CMAKE_FIND_ROOT_PATH /usr/${VELMORA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# nlohmann json is header-only, so the host's copy serves the target as well. Putting the
# host's /usr/include on the include path would shadow the MinGW C library headers, so the
# package is staged in the build folder: its own CMake package files next to an include
# folder that holds nothing but the nlohmann headers.
set(VELMORA_HOST_NLOHMANN_CMAKE /usr/share/cmake/nlohmann_json)
set(VELMORA_HOST_NLOHMANN_INCLUDE /usr/include/nlohmann)
if(EXISTS ${VELMORA_HOST_NLOHMANN_CMAKE} AND EXISTS ${VELMORA_HOST_NLOHMANN_INCLUDE}
   AND NOT CMAKE_IN_TRY_COMPILE)
    set(stage ${CMAKE_BINARY_DIR}/mingw-stage)
    if(NOT EXISTS ${stage}/include/nlohmann)
        file(MAKE_DIRECTORY ${stage}/include ${stage}/share/cmake)
        file(COPY ${VELMORA_HOST_NLOHMANN_CMAKE} DESTINATION ${stage}/share/cmake)
        file(CREATE_LINK ${VELMORA_HOST_NLOHMANN_INCLUDE} ${stage}/include/nlohmann SYMBOLIC)
    endif()
    list(APPEND CMAKE_FIND_ROOT_PATH ${stage})
    set(nlohmann_json_DIR ${stage}/share/cmake/nlohmann_json CACHE PATH
        "nlohmann json package staged for the cross build")
endif()

# Debian installs wine64 outside PATH.
find_program(VELMORA_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_CACHE)
if(VELMORA_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMORA_WINE64})
endif()
