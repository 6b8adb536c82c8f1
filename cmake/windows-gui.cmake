# Dear ImGui and GLFW for the Windows build, compiled from their sources.
#
# Debian has no Windows builds of either, so the Windows executable builds them from source:
# ImGui's core, imgui_stdlib and the GLFW, Direct3D 11, OpenGL 3 and OpenGL 2 backends as the
# static library velmora_imgui, and GLFW through its own CMake project (the static library
# glfw). The Direct3D 11 backend's shader compiler is not linked: the program loads it at
# run time (renderer_d3d11_win32.cpp), so it starts on systems that lack it.
#
# VELMORA_IMGUI_SOURCE_DIR: an ImGui 1.86 source tree (imgui.cpp, backends/, misc/cpp/).
# VELMORA_GLFW_SOURCE_DIR:  a GLFW 3.3 source tree (its CMakeLists.txt).
# Left empty on a Debian host, scripts/get-windows-sources.sh fills them with Debian's
# source packages of the installed libimgui-dev and libglfw3-dev (a download on the first
# configure only). On Windows, point them at checkouts of ImGui v1.86 and GLFW 3.3.8.
set(VELMORA_IMGUI_SOURCE_DIR "" CACHE PATH "ImGui 1.86 source tree for the Windows build")
set(VELMORA_GLFW_SOURCE_DIR "" CACHE PATH "GLFW 3.3 source tree for the Windows build")

if(NOT VELMORA_IMGUI_SOURCE_DIR OR NOT VELMORA_GLFW_SOURCE_DIR)
    find_program(VELMORA_APT_GET apt-get)
    if(NOT CMAKE_HOST_UNIX OR NOT VELMORA_APT_GET)
        message(FATAL_ERROR "Set VELMORA_IMGUI_SOURCE_DIR (ImGui v1.86) and "
            "VELMORA_GLFW_SOURCE_DIR (GLFW 3.3.8) to their source trees")
    endif()
    execute_process(
        COMMAND ${PROJECT_SOURCE_DIR}/scripts/get-windows-sources.sh ${PROJECT_BINARY_DIR}/sources
        OUTPUT_VARIABLE fetched RESULT_VARIABLE fetch_status)
    if(NOT fetch_status EQUAL 0)
        message(FATAL_ERROR "scripts/get-windows-sources.sh failed")
    endif()
    string(REGEX MATCH "imgui=([^\n]*)" _ "${fetched}")
    set(VELMORA_IMGUI_SOURCE_DIR ${CMAKE_MATCH_1} CACHE PATH "" FORCE)
    string(REGEX MATCH "glfw=([^\n]*)" _ "${fetched}")
    set(VELMORA_GLFW_SOURCE_DIR ${CMAKE_MATCH_1} CACHE PATH "" FORCE)
endif()

# GLFW: the library only. Its sources are third-party code: no warnings from them.
set(GLFW_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(GLFW_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(GLFW_BUILD_DOCS OFF CACHE BOOL "" FORCE)
set(GLFW_INSTALL OFF CACHE BOOL "" FORCE)
set(BUILD_SHARED_LIBS OFF)
add_subdirectory(${VELMORA_GLFW_SOURCE_DIR} ${PROJECT_BINARY_DIR}/glfw EXCLUDE_FROM_ALL)
target_compile_options(glfw PRIVATE -w)

set(imgui ${VELMORA_IMGUI_SOURCE_DIR})
add_library(velmora_imgui STATIC
    ${imgui}/imgui.cpp ${imgui}/imgui_draw.cpp ${imgui}/imgui_tables.cpp
    ${imgui}/imgui_widgets.cpp ${imgui}/misc/cpp/imgui_stdlib.cpp
    ${imgui}/backends/imgui_impl_glfw.cpp ${imgui}/backends/imgui_impl_dx11.cpp
    ${imgui}/backends/imgui_impl_opengl3.cpp ${imgui}/backends/imgui_impl_opengl2.cpp)
target_include_directories(velmora_imgui SYSTEM PUBLIC
    ${imgui} ${imgui}/backends ${imgui}/misc/cpp)
target_compile_options(velmora_imgui PRIVATE -w)
target_link_libraries(velmora_imgui PUBLIC glfw opengl32 d3d11 dxgi)
