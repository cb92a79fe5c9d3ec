// The 314 built-ins in slot order, one row each:
//
//   X(name, handler, return type, parameters, comment)
//
// Scripts bind built-ins by this order through `#trap`, so the order is the
// interface. The dispatch table, the argument counts the dispatcher checks in
// debug mode and the script-side header (zav.h) all come from this list.
// The parameter list is documentation for scripts, and its length is the
// argument-word count ("..." at the end: a variable count). The return type
// matters: `float` makes the compiler treat r0 as a float's bits.
// Only builtins.cpp, which includes every family's header, expands the
// handler column; every row has a handler.
#pragma once

#include "vm/dispatch.h"

// clang-format off
#define ZAV_BUILTINS(X) \
  /* 0: program flow and script threads */ \
  X(jump, bi::jump, "int", "char *path", \
    "replace this program by the one compiled from path; 0 on failure") \
  X(call, bi::call, "int", "char *path", \
    "run the program compiled from path and return its result; 0 on failure") \
  X(exit, bi::exit_, "int", "", \
    "close the application") \
  X(setjmp, bi::setjmp_, "int", "int *buf", \
    "save the context in buf (16 words); 0, or the value given to longjmp") \
  X(longjmp, bi::longjmp_, "int", "int *buf, int value", \
    "resume at the setjmp of buf, returning value (1 for 0)") \
  X(thd_begin, bi::thd_begin, "int", "int func, int arg, int suspended, int stack_size", \
    "start func(arg) on a new thread; its index, or -1") \
  X(thd_end, bi::thd_end, "int", "int thread", \
    "end a thread and wait for it; 1, or 0 for a free slot") \
  X(thd_suspend, bi::thd_suspend, "int", "int thread", \
    "raise a thread's suspend count; the new count, or -1") \
  X(thd_resume, bi::thd_resume, "int", "int thread", \
    "lower a thread's suspend count; the new count, or -1") \
  X(sleep, bi::sleep, "int", "int ms", \
    "let the current thread sleep for ms milliseconds") \
  /* 10: INI files */ \
  X(ini_seti, bi::ini_seti, "int", "char *section, char *key, int value", \
    "write an integer to the configuration file; 1, or 0") \
  X(ini_sets, bi::ini_sets, "int", "char *section, char *key, char *value", \
    "write a string to the configuration file; 1, or 0") \
  X(ini_geti, bi::ini_geti, "int", "char *section, char *key, int def", \
    "read an integer from the configuration file, or def") \
  X(ini_gets, bi::ini_gets, "int", "char *section, char *key, char *def, char *buf, int size", \
    "read a string (def when absent) into buf; characters copied") \
  /* 14: menus */ \
  X(menu_init, bi::menu_init, "int", "", \
    "empty the menu table") \
  X(menu_add, bi::menu_add, "int", "int parent, int id, char *text, int group", \
    "append an item under parent (0 = the root); 1, or 0") \
  X(menu_del, bi::menu_del, "int", "int id", \
    "remove an item and its subtree; 1, or 0 when not found") \
  X(menu_build, bi::menu_build, "int", "", \
    "turn the menu table into the window's menu bar") \
  X(menu_enable, bi::menu_enable, "int", "int id, int enable", \
    "enable or grey out an item; 0 when not found") \
  X(menu_check, bi::menu_check, "int", "int id, int check", \
    "set or clear an item's check mark; 0 when not found") \
  X(menu_radio, bi::menu_radio, "int", "int id", \
    "mark an item with a bullet, clearing the rest of its group") \
  X(menu_draw, bi::menu_draw, "int", "", \
    "redraw the menu bar") \
  X(menu_get, bi::menu_get, "int", "", \
    "the id of the command chosen since the last call, or 0") \
  /* 23: palettes */ \
  X(pal_map, bi::pal_map, "int", "int *palette", \
    "build the inverse colour map of a 256-entry palette") \
  X(pal_load, bi::pal_load, "int", "int slot, int start, int from, int count", \
    "copy a plane's colour table into the script palette; entries copied") \
  X(pal_set, bi::pal_set, "int", "int index, int color", \
    "set a script palette entry (0x00RRGGBB)") \
  X(pal_get, bi::pal_get, "int", "int index", \
    "a script palette entry") \
  X(pal_sets, bi::pal_sets, "int", "int start, int count, int *src", \
    "set count script palette entries from src") \
  X(pal_gets, bi::pal_gets, "int", "int start, int count, int *dst", \
    "copy count script palette entries to dst") \
  X(pal_change, bi::pal_change, "int", "", \
    "make the script palette the display palette") \
  /* 30: pixels */ \
  X(getpixel, bi::getpixel, "int", "int slot, int x, int y", \
    "the colour 0x00RRGGBB of a pixel, or 0") \
  /* 31: colour conversion */ \
  X(rgbtohsv, bi::rgbtohsv, "int", "int color", \
    "hue (bits 16-26), saturation (8-15) and value (0-7) of a colour") \
  X(hsvtorgb, bi::hsvtorgb, "int", "int hsv", \
    "the colour 0x00RRGGBB of an HSV value") \
  /* 33: planes, drawing and image files */ \
  X(gclip, bi::gclip, "int", "int slot, int *rect", \
    "set a plane's clip rectangle (null: the whole plane)") \
  X(ginit, bi::ginit, "int", "", \
    "free every plane") \
  X(galloc, bi::galloc, "int", "int slot, int width, int height, int bits", \
    "create a plane of 8, 16, 24 or 32 bits; 1, or 0") \
  X(gfree, bi::gfree, "int", "int slot", \
    "free a plane") \
  X(gload, bi::gload, "int", "int slot, char *file", \
    "load a BMP, JPEG or PNG file into a new plane; 1, or 0") \
  X(gsave, bi::gsave, "int", "char *file, int slot, int *rect", \
    "save part of a plane as a BMP file; 1, or 0") \
  X(gcopy, bi::gcopy, "int", "int dst, int x, int y, int src, int *src_rect, int *mode", \
    "copy src_rect of src to (x, y) of dst with a blit mode") \
  X(gblit, bi::gblit, "int", "int dst, int *dst_rect, int src, int *src_rect, int *mode, int angle", \
    "scale (and rotate) src_rect of src onto dst_rect of dst") \
  X(gfill, bi::gfill, "int", "int slot, int *rect, int color", \
    "fill a rectangle with a colour") \
  X(gline, bi::gline, "int", "int slot, int x1, int y1, int x2, int y2, int color", \
    "draw a line") \
  X(gpoly, bi::gpoly, "int", "int slot, int *points, int count, int color", \
    "fill a polygon of count (x, y) points") \
  X(gattach, bi::gattach, "int", "int slot, int other", \
    "let slot share the pixels of another plane") \
  X(gdetach, bi::gdetach, "int", "int slot", \
    "undo gattach") \
  X(ggetpal, bi::ggetpal, "int", "int slot, int index, int count, int *dst", \
    "copy a plane's colour table (-1: script palette) to dst") \
  X(gsetpal, bi::gsetpal, "int", "int slot, int index, int count, int *src", \
    "set a plane's colour table (-1: script palette) from src") \
  X(ginfo, bi::ginfo, "int", "int slot, int *info", \
    "fill info with a plane's size, depth and addresses") \
  /* 49: run-length images */ \
  X(dload, bi::dload, "int", "int slot, int x, int y, char *file, int *rect_out", \
    "draw a run-length image file at (x, y)") \
  X(dcopy, bi::dcopy, "int", "int slot, int x, int y, char *data, int *rect_out", \
    "draw a run-length image from memory at (x, y)") \
  /* 51: 3D renderer */ \
  X(p3d_tex, bi::p3d_tex, "int", "int slot", \
    "a texture handle for a plane, or 0") \
  X(p3d_init, bi::p3d_init, "int", "int slot, float focal, float near_z, int extra", \
    "set the target plane and projection") \
  X(p3d_uninit, bi::p3d_uninit, "int", "", \
    "release the depth buffer and all models") \
  X(p3d_load, bi::p3d_load, "int", "char *file", \
    "load a model; its handle, or 0") \
  X(p3d_free, bi::p3d_free, "int", "int model", \
    "release a model") \
  X(p3d_clear, bi::p3d_clear, "int", "", \
    "start a frame: clear depth buffer, queues and lights") \
  X(p3d_view, bi::p3d_view, "int", "float *position, float *angles", \
    "place the camera") \
  X(p3d_env, bi::p3d_env, "int", "float r, float g, float b", \
    "set the ambient light (0-1 each)") \
  X(p3d_light, bi::p3d_light, "int", "int *light, float a, float b, float c", \
    "add a directional (angles a, b) or point (a, b, c) light") \
  X(p3d_material, bi::p3d_material, "int", "int model, int group, int *material", \
    "set the colour and texture of a face group") \
  X(p3d_setobj, bi::p3d_setobj, "int", "int model, float *position, float *angles", \
    "transform a model and queue its triangles") \
  X(p3d_render, bi::p3d_render, "int", "", \
    "draw the queued triangles into the target plane") \
  /* 63: sprites */ \
  X(sp_flag, bi::sp_flag, "int", "int flags", \
    "set the default flags of new sprites; the previous ones") \
  X(sp_init, bi::sp_init, "int", "int mask", \
    "remove the sprites of the layers in mask") \
  X(sp_setbg, bi::sp_setbg, "int", "int slot", \
    "set the background plane; the previous one") \
  X(sp_getbg, bi::sp_getbg, "int", "", \
    "the background plane") \
  X(sp_redraw, bi::sp_redraw, "int", "int mask", \
    "mark every sprite of the layers in mask for redrawing") \
  X(sp_set, bi::sp_set, "char *", "int layer, int kind, int x, int y, int plane, int *source, int *blit", \
    "a new sprite record (SP_* offsets), or 0") \
  X(sp_reset, bi::sp_reset, "int", "char *sprite", \
    "remove a sprite and its children") \
  X(sp_link, bi::sp_link, "int", "char *parent, char *child", \
    "make child move with parent") \
  X(sp_draw, bi::sp_draw, "int", "int mask, int *rect_out", \
    "draw the layers in mask on the active page") \
  X(sp_bgorg, bi::sp_bgorg, "int", "int x, int y", \
    "set the background origin") \
  X(sp_org, bi::sp_org, "int", "int mask, int x, int y", \
    "set the origin of the layers in mask") \
  X(sp_sort, bi::sp_sort, "int", "int mask, int keys", \
    "sort the layers in mask by y and/or order") \
  X(sp_rect, bi::sp_rect, "int", "char *sprite, int *rect_out", \
    "the destination rectangle of a sprite") \
  /* 76: hit regions */ \
  X(hit_init, bi::hit_init, "int", "int mask", \
    "remove the hit regions of the groups in mask") \
  X(hit_set, bi::hit_set, "char *", "int group, int mask, char *sprite, int *rect, int value", \
    "a new hit region (HIT_* offsets), or 0") \
  X(hit_reset, bi::hit_reset, "int", "char *hit", \
    "remove a hit region") \
  X(hit_check, bi::hit_check, "char *", "char *hit", \
    "the first region overlapping hit, or 0") \
  X(hit_rect, bi::hit_rect, "char *", "int *rect, int mask", \
    "the first region of the groups in mask overlapping rect, or 0") \
  X(hit_point, bi::hit_point, "char *", "int x, int y, int mask", \
    "the first region of the groups in mask holding (x, y), or 0") \
  /* 82: display pages */ \
  X(setorg, bi::setorg, "int", "int x, int y", \
    "set the display origin") \
  X(vpage, bi::vpage, "int", "int slot", \
    "show a plane as the view page") \
  X(apage, bi::apage, "int", "int slot", \
    "draw sprites and effects on a plane (the active page)") \
  X(update, bi::update, "int", "int *rect", \
    "present a rectangle of the view page (null: all)") \
  /* 86: text and fonts */ \
  X(font_list, bi::font_list, "int", "char *names, int max", \
    "write up to max font names; the number written") \
  X(font_use, bi::font_use, "int", "int font", \
    "make a font slot the current thread's font") \
  X(font_set, bi::font_set, "int", "int font, int *record", \
    "set a font slot from a 44-byte font record") \
  X(font_get, bi::font_get, "int", "int font, int *record", \
    "read a font slot's settings") \
  X(gtext, bi::gtext, "int", "int slot, int x, int y, int color, char *text", \
    "draw text on a plane") \
  X(gtextf, bi::gtextf, "int", "int slot, int x, int y, int color, char *format, ...", \
    "draw formatted text on a plane") \
  /* 92: direct drawing surface */ \
  X(drt_init, bi::drt_init, "int", "", \
    "empty the dirty-rectangle list") \
  X(drt_set, bi::drt_set, "int", "int *rect", \
    "add a dirty rectangle") \
  X(drt_copy, bi::drt_copy, "int", "int dst, int x, int y, int src, int *src_rect", \
    "copy only the dirty parts, then empty the list") \
  /* 95: MIDI music */ \
  X(midi_load, bi::midi_load, "int", "char *file", \
    "load a MIDI file") \
  X(midi_free, bi::midi_free, "int", "", \
    "stop and unload the MIDI music") \
  X(midi_play, bi::midi_play, "int", "int unused", \
    "play the MIDI music from the start") \
  X(midi_stop, bi::midi_stop, "int", "int unused", \
    "stop the MIDI music") \
  X(midi_pause, bi::midi_pause, "int", "", \
    "pause the MIDI music") \
  X(midi_replay, bi::midi_replay, "int", "", \
    "resume the MIDI music") \
  X(midi_setvol, bi::midi_setvol, "int", "int volume", \
    "set the MIDI volume (0-100)") \
  X(midi_getvol, bi::midi_getvol, "int", "", \
    "the MIDI volume") \
  X(midi_isplay, bi::midi_isplay, "int", "", \
    "1 while the MIDI music plays") \
  X(midi_getpos, bi::midi_getpos, "int", "", \
    "the MIDI position in ms") \
  X(midi_repeat, bi::midi_repeat, "int", "int repeat", \
    "repeat the MIDI music forever when non-zero") \
  /* 106: sound */ \
  X(snd_load, bi::snd_load, "int", "int slot, char *file", \
    "load a wave or Ogg file into a sound slot") \
  X(snd_loads, bi::snd_loads, "int", "int slot, char *file", \
    "open a wave or Ogg file as a stream") \
  X(snd_free, bi::snd_free, "int", "int slot", \
    "free a sound slot (-1: all)") \
  X(snd_play, bi::snd_play, "int", "int slot, int loop", \
    "play a sound, looping when loop is non-zero") \
  X(snd_stop, bi::snd_stop, "int", "int slot", \
    "stop a sound (-1: all)") \
  X(snd_pause, bi::snd_pause, "int", "int slot", \
    "pause a sound (-1: all)") \
  X(snd_replay, bi::snd_replay, "int", "int slot", \
    "resume a sound (-1: all)") \
  X(snd_setvol, bi::snd_setvol, "int", "int slot, int volume", \
    "set a sound's volume (0-100)") \
  X(snd_getvol, bi::snd_getvol, "int", "int slot", \
    "a sound's volume") \
  X(snd_setpan, bi::snd_setpan, "int", "int slot, int pan", \
    "set a sound's pan (-100 left to 100 right)") \
  X(snd_getpan, bi::snd_getpan, "int", "int slot", \
    "a sound's pan") \
  X(snd_isplay, bi::snd_isplay, "int", "int slot", \
    "1 while a sound plays") \
  X(snd_setloop, bi::snd_setloop, "int", "int slot, int ms", \
    "set where a looping stream restarts") \
  X(snd_setpos, bi::snd_setpos, "int", "int slot, int ms", \
    "set the position of a stopped sound") \
  X(snd_getpos, bi::snd_getpos, "int", "int slot", \
    "a sound's position in ms") \
  X(snd_getlen, bi::snd_getlen, "int", "int slot", \
    "a stream's length in ms") \
  X(snd_gettext, bi::snd_gettext, "int", "int slot, char *buf", \
    "copy a sound's comment text into a 256-byte buffer") \
  X(snd_setmargin, bi::snd_setmargin, "int", "int ms", \
    "set the streaming margin") \
  X(snd_setchorus, bi::snd_setchorus, "int", "int slot, int *params", \
    "set or remove (0) the chorus effect") \
  X(snd_setcompressor, bi::snd_setcompressor, "int", "int slot, int *params", \
    "set or remove (0) the compressor effect") \
  X(snd_setdistortion, bi::snd_setdistortion, "int", "int slot, int *params", \
    "set or remove (0) the distortion effect") \
  X(snd_setecho, bi::snd_setecho, "int", "int slot, int *params", \
    "set or remove (0) the echo effect") \
  X(snd_setflanger, bi::snd_setflanger, "int", "int slot, int *params", \
    "set or remove (0) the flanger effect") \
  X(snd_setgargle, bi::snd_setgargle, "int", "int slot, int *params", \
    "set or remove (0) the gargle effect") \
  X(snd_setparameq, bi::snd_setparameq, "int", "int slot, int *params", \
    "set or remove (0) the parametric equaliser") \
  X(snd_setreverb, bi::snd_setreverb, "int", "int slot, int *params", \
    "set or remove (0) the reverb effect") \
  /* 132: CD audio */ \
  X(cd_play, bi::cd_play, "int", "int track, int fade_ms", \
    "play a CD track") \
  X(cd_stop, bi::cd_stop, "int", "int fade_ms", \
    "stop the CD audio") \
  X(cd_pause, bi::cd_pause, "int", "", \
    "pause the CD audio") \
  X(cd_replay, bi::cd_replay, "int", "", \
    "resume the CD audio") \
  X(cd_setvol, bi::cd_setvol, "int", "int volume", \
    "set the CD volume (0-100)") \
  X(cd_getvol, bi::cd_getvol, "int", "", \
    "the CD volume") \
  X(cd_isplay, bi::cd_isplay, "int", "", \
    "1 while the CD plays") \
  X(cd_getpos, bi::cd_getpos, "int", "int kind", \
    "the CD position in seconds") \
  X(cd_getlen, bi::cd_getlen, "int", "int track", \
    "a track's length in seconds (0: the whole disc)") \
  X(cd_repeat, bi::cd_repeat, "int", "int mode", \
    "set the CD repeat mode; the previous one") \
  X(cd_eject, bi::cd_eject, "int", "", \
    "open the CD drive") \
  /* 143: media playback */ \
  X(media_open, bi::media_open, "int", "char *file", \
    "open a video or audio file") \
  X(media_close, bi::media_close, "int", "", \
    "close the media file") \
  X(media_play, bi::media_play, "int", "", \
    "play the media file") \
  X(media_stop, bi::media_stop, "int", "", \
    "stop the media file") \
  X(media_pause, bi::media_pause, "int", "", \
    "pause the media file") \
  X(media_replay, bi::media_replay, "int", "", \
    "resume the media file") \
  X(media_isplay, bi::media_isplay, "int", "", \
    "1 while the media file plays") \
  X(media_repeat, bi::media_repeat, "int", "int repeat", \
    "repeat the media file when non-zero") \
  X(media_size, bi::media_size, "int", "int *rect", \
    "set the video rectangle (null: the window)") \
  X(media_setvol, bi::media_setvol, "int", "int volume", \
    "set the media volume (0-100)") \
  /* 153: input */ \
  X(getkey, bi::getkey, "int", "char *keys", \
    "fill 256 bytes with the key states") \
  X(getjoy, bi::getjoy, "int", "int joystick, int *record", \
    "fill a joystick record") \
  X(getmouse, bi::getmouse, "int", "int *record", \
    "fill a mouse record") \
  X(getpoint, bi::getpoint, "int", "int *point", \
    "the mouse position in the window") \
  X(cur_set, bi::cur_set, "int", "int cursor", \
    "choose cursor 0 or 1") \
  X(cur_clip, bi::cur_clip, "int", "int *rect", \
    "keep the cursor inside rect (null: free)") \
  X(cur_setpos, bi::cur_setpos, "int", "int x, int y", \
    "move the cursor") \
  /* 160: script clock */ \
  X(getcount, bi::getcount, "int", "int counter", \
    "milliseconds since the counter was set") \
  X(setcount, bi::setcount, "int", "int counter, int value", \
    "set a counter to value") \
  X(gettime, bi::gettime, "int", "short *time", \
    "fill eight 16-bit fields with the local date and time") \
  X(fps, bi::fps, "int", "", \
    "calls per second, measured over the last second") \
  /* 164: regular expressions */ \
  X(nfa_compile, bi::nfa_compile, "int", "char *pattern", \
    "compile a pattern; its handle, or 0") \
  X(nfa_free, bi::nfa_free, "int", "int pattern", \
    "free a compiled pattern") \
  X(rex_match, bi::rex_match, "int", "int pattern, char *text, int *result, int ignore_case", \
    "match text; number of entries, result handle in *result") \
  X(rex_free, bi::rex_free, "int", "int result", \
    "free a match result") \
  /* 168: pack archives */ \
  X(pack_save, bi::pack_save, "int", "char *file, char *data, int size", \
    "write data as a compressed file") \
  X(pack_open, bi::pack_open, "int", "char *file", \
    "open a file, expanding it; handle 1-16, or 0") \
  X(pack_close, bi::pack_close, "int", "int handle", \
    "close a pack handle") \
  X(pack_read, bi::pack_read, "int", "int handle, char *buf, int count", \
    "read bytes; the number read, or -1") \
  X(pack_seek, bi::pack_seek, "int", "int handle, int offset, int origin", \
    "move the position; the new one, or -1") \
  X(pack_size, bi::pack_size, "int", "int handle", \
    "size in bytes, or -1") \
  /* 174: files */ \
  X(fopen, bi::fopen_, "int", "char *file, char *mode", \
    "open a file; a stream, or 0") \
  X(fclose, bi::fclose_, "int", "int stream", \
    "close a stream") \
  X(fread, bi::fread_, "int", "char *buf, int size, int count, int stream", \
    "read items; the number read") \
  X(fwrite, bi::fwrite_, "int", "char *buf, int size, int count, int stream", \
    "write items; the number written") \
  X(fseek, bi::fseek_, "int", "int stream, int offset, int origin", \
    "move the position; 0 on success") \
  X(ftell, bi::ftell_, "int", "int stream", \
    "the position, or -1") \
  X(fgets, bi::fgets_, "char *", "char *buf, int size, int stream", \
    "read a line; buf, or 0 at the end") \
  X(fputs, bi::fputs_, "int", "char *text, int stream", \
    "write a string; -1 on error") \
  X(sysfile, bi::sysfile, "int", "char *file, char *buf, int size", \
    "bind a save block to a file and read it") \
  X(sysio, bi::sysio, "int", "int write", \
    "write (non-zero) or read the save block") \
  X(mload, bi::mload, "char *", "char *file, int offset, int size", \
    "read part of a file into a new block, or 0") \
  /* 185: memory */ \
  X(malloc, bi::malloc_, "char *", "int size", \
    "a new block, or 0") \
  X(free, bi::free_, "int", "char *block", \
    "free a block from malloc") \
  X(memcpy, bi::memcpy_, "int", "char *dst, char *src, int n", \
    "copy n bytes (no overlap)") \
  X(memmove, bi::memmove_, "int", "char *dst, char *src, int n", \
    "copy n bytes (overlap allowed)") \
  X(memset, bi::memset_, "int", "char *dst, int c, int n", \
    "fill n bytes with c") \
  X(memcmp, bi::memcmp_, "int", "char *a, char *b, int n", \
    "-1, 0 or 1 comparing n unsigned bytes") \
  X(memswap, bi::memswap, "int", "char *a, char *b, int n", \
    "exchange n bytes") \
  /* 192: mathematics and key frames */ \
  X(srand, bi::srand_, "int", "int seed", \
    "seed the random generator (0: from the clock)") \
  X(rand, bi::rand_, "int", "", \
    "a random number 0-2147483647") \
  X(abs, bi::abs_, "int", "int x", \
    "|x|") \
  X(sgn, bi::sgn, "int", "int x", \
    "1, 0 or -1") \
  X(tsin, bi::tsin, "int", "int angle", \
    "sine in 16.16 of an angle in 2048ths of a turn") \
  X(tcos, bi::tcos, "int", "int angle", \
    "cosine in 16.16 of an angle in 2048ths of a turn") \
  X(tatan, bi::tatan, "int", "int x, int y", \
    "the angle of (x, y) in 2048ths of a turn") \
  X(random, bi::random_, "float", "int unused", \
    "a random float in [0, 1]") \
  X(fabs, bi::fabs_, "float", "float x", \
    "|x|") \
  X(sqrt, bi::sqrt_, "float", "float x", \
    "square root") \
  X(pow, bi::pow_, "float", "float x, float y", \
    "x raised to y") \
  X(log, bi::log_, "float", "float x", \
    "natural logarithm") \
  X(exp, bi::exp_, "float", "float x", \
    "e raised to x") \
  X(floor, bi::floor_, "float", "float x", \
    "round down") \
  X(ceil, bi::ceil_, "float", "float x", \
    "round up") \
  X(sin, bi::sin_, "float", "float x", \
    "sine of radians") \
  X(cos, bi::cos_, "float", "float x", \
    "cosine of radians") \
  X(tan, bi::tan_, "float", "float x", \
    "tangent of radians") \
  X(asin, bi::asin_, "float", "float x", \
    "arc sine in radians") \
  X(acos, bi::acos_, "float", "float x", \
    "arc cosine in radians") \
  X(atan, bi::atan_, "float", "float x", \
    "arc tangent in radians") \
  X(ftoa, bi::ftoa, "int", "char *buf, float x", \
    "write x with six decimals into buf") \
  X(bezier, bi::bezier, "float", "float a, float b, float c, float t", \
    "quadratic Bezier curve through a, b, c at t") \
  X(neville, bi::neville, "float", "float a, float b, float c, float t", \
    "quadratic through (0,a), (1,b), (2,c) at 2t") \
  X(linear, bi::linear, "float", "float a, float b, float t", \
    "a + (b - a) * t") \
  X(kf_setkey, bi::kf_setkey, "int", "float *key, float time, float value", \
    "set a key frame's time and value") \
  X(kf_calc, bi::kf_calc, "int", "float *keys, int count", \
    "prepare a track for polynomial interpolation") \
  X(kf_getindex, bi::kf_getindex, "int", "float *keys, int count, float t", \
    "the interval holding t, or -1") \
  X(kf_getkey, bi::kf_getkey, "float", "float *keys, int count, float t, int type", \
    "the track's value at t (interpolation type 0-9)") \
  /* 221: file search */ \
  X(find_first, bi::find_first, "int", "char *pattern, int *data", \
    "start a search; a handle, or -1") \
  X(find_next, bi::find_next, "int", "int handle, int *data", \
    "the next entry; 0 at the end") \
  X(find_close, bi::find_close, "int", "int handle", \
    "end a search") \
  /* 224: rectangles */ \
  X(rc_empty, bi::rc_empty, "int", "int *r", \
    "make r empty") \
  X(rc_set, bi::rc_set, "int", "int *r, int left, int top, int right, int bottom", \
    "set r's edges") \
  X(rc_setwh, bi::rc_setwh, "int", "int *r, int x, int y, int w, int h", \
    "set r from position and size") \
  X(rc_copy, bi::rc_copy, "int", "int *dst, int *src", \
    "copy a rectangle") \
  X(rc_move, bi::rc_move, "int", "int *r, int dx, int dy", \
    "move r") \
  X(rc_intersect, bi::rc_intersect, "int", "int *dst, int *a, int *b", \
    "dst = a & b; 0 when empty") \
  X(rc_union, bi::rc_union, "int", "int *dst, int *a, int *b", \
    "dst = the bounds of a and b; 0 when empty") \
  X(rc_inflate, bi::rc_inflate, "int", "int *r, int dx, int dy", \
    "grow r by dx and dy on each side") \
  X(rc_in, bi::rc_in, "int", "int *r, int x, int y", \
    "non-zero when (x, y) lies in r") \
  X(rc_check, bi::rc_check, "int", "int *r", \
    "non-zero when r is empty") \
  /* 234: strings */ \
  X(mbslen, bi::mbslen, "int", "char *s", \
    "length in characters (double-byte counted once)") \
  X(mbscpy, bi::mbscpy, "char *", "char *dst, char *src", \
    "copy a string; dst") \
  X(mbscat, bi::mbscat, "char *", "char *dst, char *src", \
    "append a string; dst") \
  X(mbscmp, bi::mbscmp, "int", "char *a, char *b", \
    "compare character by character") \
  X(mbscmpi, bi::mbscmpi, "int", "char *a, char *b", \
    "compare ignoring case") \
  X(mbslwr, bi::mbslwr, "char *", "char *s", \
    "lower-case the single-byte letters") \
  X(mbsupr, bi::mbsupr, "char *", "char *s", \
    "upper-case the single-byte letters") \
  X(mbscut, bi::mbscut, "char *", "char *dst, char *src, int start, int count", \
    "copy count characters from character start") \
  X(mbschr, bi::mbschr, "char *", "char *s, int c", \
    "the first character c in s, or 0") \
  X(strlen, bi::strlen_, "int", "char *s", \
    "length in bytes") \
  X(strcpy, bi::strcpy_, "char *", "char *dst, char *src", \
    "copy a string; dst") \
  X(strcat, bi::strcat_, "char *", "char *dst, char *src", \
    "append a string; dst") \
  X(strcmp, bi::strcmp_, "int", "char *a, char *b", \
    "compare two strings") \
  X(strcmpi, bi::strcmpi, "int", "char *a, char *b", \
    "compare ignoring case") \
  X(strlwr, bi::strlwr, "int", "char *s", \
    "lower-case A-Z in place") \
  X(strupr, bi::strupr, "int", "char *s", \
    "upper-case a-z in place") \
  X(strcut, bi::strcut, "char *", "char *dst, char *src, int start, int len", \
    "copy len bytes from byte start") \
  X(strchr, bi::strchr_, "char *", "char *s, int c", \
    "the first byte c in s, or 0") \
  X(sprintf, bi::sprintf_, "int", "char *dst, char *format, ...", \
    "format into dst") \
  X(atoi, bi::atoi_, "int", "char *s", \
    "the decimal number at the start of s") \
  /* 254: directories and file attributes */ \
  X(dir_getpath, bi::dir_getpath, "int", "int folder, char *buf", \
    "a special folder's path (261 bytes); its length") \
  X(dir_getcur, bi::dir_getcur, "int", "char *buf", \
    "the current directory (261 bytes); its length") \
  X(dir_setcur, bi::dir_setcur, "int", "char *path", \
    "change the current directory") \
  X(dir_create, bi::dir_create, "int", "char *path", \
    "create a directory") \
  X(dir_delete, bi::dir_delete, "int", "char *path", \
    "delete an empty directory") \
  X(file_copy, bi::file_copy, "int", "char *src, char *dst, int fail_if_exists", \
    "copy a file") \
  X(file_move, bi::file_move, "int", "char *src, char *dst", \
    "move or rename a file") \
  X(file_delete, bi::file_delete, "int", "char *file", \
    "delete a file") \
  X(file_size, bi::file_size, "int", "char *file", \
    "the size of the first match, or 0") \
  X(file_check, bi::file_check, "int", "char *file", \
    "1 when something matches") \
  X(file_getattr, bi::file_getattr, "int", "char *file", \
    "attribute bits, or -1") \
  X(file_setattr, bi::file_setattr, "int", "char *file, int attributes", \
    "set attribute bits") \
  X(file_gettime, bi::file_gettime, "int", "char *file, short *created, short *accessed, short *written", \
    "read a file's times (each record may be 0)") \
  X(file_settime, bi::file_settime, "int", "char *file, short *created, short *accessed, short *written", \
    "set a file's times (each record may be 0)") \
  /* 268: desktop services */ \
  X(wallpaper, bi::wallpaper, "int", "char *file, int style", \
    "set the desktop wallpaper") \
  X(shell, bi::shell, "int", "char *verb, char *file, char *params", \
    "ask the desktop to open a document") \
  X(exec, bi::exec_, "int", "char *command", \
    "start a program; 1 when started") \
  /* 271: system variables */ \
  X(getsystem, bi::getsystem, "int", "char *name", \
    "read a system variable by name") \
  X(setsystem, bi::setsystem, "int", "char *name, int value", \
    "set a system variable by name") \
  /* 273: window utilities */ \
  X(mbox, bi::mbox, "int", "int style, char *caption, char *text", \
    "show a message box; the button pressed") \
  X(caption, bi::caption, "int", "char *text", \
    "set the window title") \
  X(setrgn, bi::setrgn, "int", "int slot, int color", \
    "shape the window by a plane's pixels") \
  X(setdrag, bi::setdrag, "int", "int slot, int index", \
    "let the window be dragged by a plane's pixels") \
  /* 277: image effects */ \
  X(freemap, bi::freemap, "int", "int dst, int *corners, int src, int *src_rect, int key", \
    "map src_rect onto a quadrilateral") \
  X(smooth, bi::smooth, "int", "int dst, int *dst_rect, int src, int *src_rect, int key", \
    "scale with bilinear filtering") \
  X(rotate, bi::rotate, "int", "int dst, int *dst_rect, int src, int *src_rect, int angle, int key", \
    "rotate onto dst_rect") \
  X(tiled, bi::tiled, "int", "int dst, int *dst_rect, int src, int *src_rect, int angle, int scale", \
    "fill dst_rect with rotated, scaled tiles") \
  X(scroll, bi::scroll, "int", "int slot, int *rect, int dx, int dy", \
    "shift a rectangle's pixels cyclically") \
  X(noise, bi::noise, "int", "int slot, int *rect, int amount", \
    "add random noise") \
  X(slice, bi::slice, "int", "int slot, int *rect, int amount", \
    "shift rows sideways at random") \
  X(gradation, bi::gradation, "int", "int dst, int x, int y, int src, int *src_rect", \
    "copy softened by a four-neighbour average") \
  X(mosaic, bi::mosaic, "int", "int dst, int x, int y, int src, int *src_rect, int width, int height", \
    "copy as blocks of one colour") \
  X(monotone, bi::monotone, "int", "int slot, int *rect, int dark, int light", \
    "map brightness onto a two-colour gradient") \
  X(blur, bi::blur, "int", "int dst, int x, int y, int src, int *src_rect, int radius", \
    "box blur (radius < 0: vertical)") \
  X(fire, bi::fire, "int", "int slot, int *rect", \
    "one step of a flame") \
  X(ef_init, bi::ef_init, "int", "int context, int dst, int *dst_rect, int src, int *src_rect", \
    "create effect context 0-7") \
  X(ef_free, bi::ef_free, "int", "int context", \
    "free an effect context") \
  X(ef_rotate, bi::ef_rotate, "int", "int context, int cx, int cy, int zoom, int angle", \
    "rotation and zoom") \
  X(ef_tunnel, bi::ef_tunnel, "int", "int context, int depth, int angle", \
    "tunnel") \
  X(ef_land, bi::ef_land, "int", "int context, int height, int yaw, int pitch", \
    "perspective landscape") \
  X(ef_ball, bi::ef_ball, "int", "int context, int size, int yaw, int pitch", \
    "sphere mapping") \
  X(ef_whirl, bi::ef_whirl, "int", "int context, int twist", \
    "whirl") \
  X(ef_raster, bi::ef_raster, "int", "int context, int phase, int period, int amplitude", \
    "horizontal sine raster") \
  X(ef_blob, bi::ef_blob, "int", "int context, int x, int y, int radius, int depth", \
    "drop a blob into the water") \
  X(ef_water, bi::ef_water, "int", "int context", \
    "one step of water ripples") \
  /* 299: keyboard buffer */ \
  X(key_init, bi::key_init, "int", "", \
    "empty the typed-character queue") \
  X(key_get, bi::key_get, "int", "", \
    "the next typed character, or 0") \
  /* 301: network */ \
  X(net_open, bi::net_open, "int", "char *host, int port", \
    "connect to host, or listen when host is 0") \
  X(net_close, bi::net_close, "int", "", \
    "close the network") \
  X(net_send, bi::net_send, "int", "int connection, char *data, int size", \
    "queue bytes to send; the number taken, or -1") \
  X(net_recv, bi::net_recv, "int", "int connection, char *buf, int size", \
    "take received bytes; the number copied, or -1") \
  X(net_state, bi::net_state, "int", "", \
    "the connection state") \
  /* 306: checksums and native libraries */ \
  X(crc16, bi::crc16, "int", "char *data, int size", \
    "CRC-16 of size bytes") \
  X(crc32, bi::crc32, "int", "char *data, int size", \
    "CRC-32 of size bytes") \
  X(dll_load, bi::dll_load, "int", "char *file", \
    "load a native library; its slot, or -1") \
  X(dll_unload, bi::dll_unload, "int", "int slot", \
    "unload a native library") \
  X(dll_proc, bi::dll_proc, "int", "int slot, char *name", \
    "the address of a library function, or 0") \
  X(dll_call, bi::dll_call, "int", "int func, ...", \
    "call a native function with the following words") \
  /* 312: debug output */ \
  X(log_clear, bi::log_clear, "int", "", \
    "clear the debug window") \
  X(log_out, bi::log_out, "int", "char *format, ...", \
    "add a formatted line to the debug window")

// clang-format on

namespace zav {

// Argument words a parameter list declares: -1 when it ends in "...".
constexpr int32_t declared_argc(const char* params) {
  // An empty list such as that of exit or menu_init declares no argument words.
  if (!*params) return 0;
  // A list of n parameters has n - 1 commas, so counting starts at one.
  int32_t count = 1;
  const char* p = params;
  // Every comma adds one, e.g. "int slot, int x, int y" gives 3. Leaves p on the terminator for
  // the check below.
  for (; *p; ++p) count += *p == ',';
  // A trailing "..." makes the count variable, whatever fixed parameters precede it. For example,
  // "char *format, ..." and "int slot, int x, int y, int color, char *format, ..." both give -1.
  // The length test keeps p[-3] inside the string.
  if (p - params >= 3 && p[-1] == '.' && p[-2] == '.' && p[-3] == '.') return -1;
  return count;
}

// Slot numbers follow row order: kBi_jump is 0, kBi_ini_seti is 10 and kBi_log_out is 313,
// matching the numbers in the section comments. kBuiltinSlots, after the last row, equals the row
// count. Inserting or removing a row moves every later slot, and scripts bind by those slots.
enum BuiltinSlot : int {
// Uses only the name column, unprefixed, so rows whose handlers carry a trailing underscore
// (bi::fopen_, bi::malloc_) still give kBi_fopen and kBi_malloc.
#define X(name, handler, ret, params, comment) kBi_##name,
  ZAV_BUILTINS(X)
#undef X
      kBuiltinSlots
};
// Ties the row count to kBuiltinCount from vm/dispatch.h, so adding or removing a row without
// changing that constant stops the build.
static_assert(kBuiltinSlots == kBuiltinCount, "the table must have one row per built-in slot");

}  // namespace zav
