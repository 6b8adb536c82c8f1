# velmora_library(<name> [DEPS <targets...>])
# Defines the static library velmora_<name> from every .cpp in src/<name>, except the
# per-OS files: *_posix.cpp builds on POSIX systems, *_win32.cpp on Windows.
# Headers are included as "<name>/<file>.hpp" (src/ is on the include path).
function(velmora_library name)
    cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
    if(WIN32)
        list(FILTER sources EXCLUDE REGEX "_posix\\.cpp$")
    else()
        list(FILTER sources EXCLUDE REGEX "_win32\\.cpp$")
    endif()
    add_library(velmora_${name} STATIC ${sources})
    target_include_directories(velmora_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(velmora_${name} PUBLIC ${L_DEPS})
endfunction()
