/* The window icon's PNG files that the build embeds in the executable (icon_data.c, made by
 * cmake/icons.cmake), smallest first. C, so the generated file can define them. */
#ifndef VELMORA_APP_WINDOW_ICON_DATA_H
#define VELMORA_APP_WINDOW_ICON_DATA_H

#ifdef __cplusplus
extern "C" {
#endif

struct velmora_embedded_file {
    const unsigned char* begin;
    const unsigned char* end;
};

extern const struct velmora_embedded_file velmora_window_icon_pngs[];
extern const unsigned velmora_window_icon_png_count;

#ifdef __cplusplus
}
#endif

#endif
