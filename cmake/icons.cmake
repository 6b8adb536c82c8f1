# The application icon rendered from assets/velmora.svg (rsvg-convert, Debian's librsvg2-bin)
# at the sizes a Linux desktop looks for. The PNGs are installed under share/icons and the
# smaller ones are also embedded in the executable, which sets them as its window's icon, so
# the window has its icon even when the program was never installed.
#
# Included from src/app/CMakeLists.txt after velmora_app is defined. Sets
# VELMORA_ICON_PNG_DIR: <dir>/<size>/velmora-serial.png for every size of VELMORA_ICON_SIZES.
find_program(VELMORA_RSVG_CONVERT rsvg-convert REQUIRED)

set(VELMORA_ICON_SIZES 16 32 48 64 128 256)
# Window managers scale the nearest size; 256 px would only make the X property large.
set(velmora_window_icon_sizes 16 32 48 64 128)
set(VELMORA_ICON_PNG_DIR ${CMAKE_CURRENT_BINARY_DIR}/icons)
# The install rules (cmake/desktop.cmake) are made at the top level.
set(VELMORA_ICON_SIZES ${VELMORA_ICON_SIZES} PARENT_SCOPE)
set(VELMORA_ICON_PNG_DIR ${VELMORA_ICON_PNG_DIR} PARENT_SCOPE)
set(velmora_icon_svg ${PROJECT_SOURCE_DIR}/assets/velmora.svg)

set(icon_pngs "")
foreach(size IN LISTS VELMORA_ICON_SIZES)
    set(png ${VELMORA_ICON_PNG_DIR}/${size}/velmora-serial.png)
    add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${VELMORA_ICON_PNG_DIR}/${size}
        COMMAND ${VELMORA_RSVG_CONVERT} --width ${size} --height ${size} --format png
                --output ${png} ${velmora_icon_svg}
        DEPENDS ${velmora_icon_svg}
        COMMENT "Rendering the ${size} px icon"
        VERBATIM)
    list(APPEND icon_pngs ${png})
endforeach()

# The embedded PNGs: one assembler .incbin each, and a table of them for the window code.
set(asm "")
set(decls "")
set(table "")
foreach(size IN LISTS velmora_window_icon_sizes)
    set(png ${VELMORA_ICON_PNG_DIR}/${size}/velmora-serial.png)
    string(APPEND asm "    \".balign 16\\n\"\n"
        "    \"velmora_icon_${size}_begin:\\n\"\n"
        "    \".incbin \\\"${png}\\\"\\n\"\n"
        "    \"velmora_icon_${size}_end:\\n\"\n")
    string(APPEND decls "extern const unsigned char velmora_icon_${size}_begin[];\n"
        "extern const unsigned char velmora_icon_${size}_end[];\n")
    string(APPEND table "    {velmora_icon_${size}_begin, velmora_icon_${size}_end},\n")
endforeach()
list(LENGTH velmora_window_icon_sizes icon_count)
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/icon_data.c CONTENT [=[
/* Generated at configure time: the window icon's PNG files, embedded byte for byte. */
#include "app/window_icon_data.h"

__asm__(
    ".section .rodata\n"
@asm@    ".section .note.GNU-stack,\"\",@progbits\n"
    ".text\n");

@decls@
const struct velmora_embedded_file velmora_window_icon_pngs[] = {
@table@};
const unsigned velmora_window_icon_png_count = @icon_count@;
]=] @ONLY)
target_sources(velmora_app PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/icon_data.c ${icon_pngs})
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/icon_data.c PROPERTIES
    OBJECT_DEPENDS "${icon_pngs}")
