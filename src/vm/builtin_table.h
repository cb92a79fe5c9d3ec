// The 314 built-ins in slot order: name, argument-word count (-1 for a
// variable count) and handler. Scripts bind built-ins by this order through
// `#trap`, so the order is the interface; the dispatch table and the
// script-side header are both generated from this one list. A family that is
// not built yet has NOT_BUILT rows: calling one reports that it is missing.
// Only builtins.cpp, which includes every family's header, expands the
// handler column.
#pragma once

// X(name, argc, handler)
#define ZAV_BUILTINS(X) \
  /* 0: program flow and script threads */ \
  X(jump, 1, bi::jump) \
  X(call, 1, bi::call) \
  X(exit, 0, bi::exit) \
  X(setjmp, 1, bi::setjmp_) \
  X(longjmp, 2, bi::longjmp_) \
  X(thd_begin, 4, bi::thd_begin) \
  X(thd_end, 1, bi::thd_end) \
  X(thd_suspend, 1, bi::thd_suspend) \
  X(thd_resume, 1, bi::thd_resume) \
  X(sleep, 1, bi::sleep) \
  /* 10: INI files */ \
  X(ini_seti, 3, bi::ini_seti) \
  X(ini_sets, 3, bi::ini_sets) \
  X(ini_geti, 3, bi::ini_geti) \
  X(ini_gets, 5, bi::ini_gets) \
  /* 14: menus */ \
  X(menu_init, 0, NOT_BUILT) \
  X(menu_add, 4, NOT_BUILT) \
  X(menu_del, 1, NOT_BUILT) \
  X(menu_build, 0, NOT_BUILT) \
  X(menu_enable, 2, NOT_BUILT) \
  X(menu_check, 2, NOT_BUILT) \
  X(menu_radio, 1, NOT_BUILT) \
  X(menu_draw, 0, NOT_BUILT) \
  X(menu_get, 0, NOT_BUILT) \
  /* 23: palettes */ \
  X(pal_map, 1, bi::pal_map) \
  X(pal_load, 4, bi::pal_load) \
  X(pal_set, 2, bi::pal_set) \
  X(pal_get, 1, bi::pal_get) \
  X(pal_sets, 3, bi::pal_sets) \
  X(pal_gets, 3, bi::pal_gets) \
  X(pal_change, 0, bi::pal_change) \
  /* 30: pixels */ \
  X(getpixel, 3, bi::getpixel) \
  /* 31: colour conversion */ \
  X(rgbtohsv, 1, bi::rgbtohsv) \
  X(hsvtorgb, 1, bi::hsvtorgb) \
  /* 33: planes, drawing and image files */ \
  X(gclip, 2, bi::gclip) \
  X(ginit, 0, bi::ginit) \
  X(galloc, 4, bi::galloc) \
  X(gfree, 1, bi::gfree) \
  X(gload, 2, NOT_BUILT) \
  X(gsave, 3, NOT_BUILT) \
  X(gcopy, 6, bi::gcopy) \
  X(gblit, 6, bi::gblit) \
  X(gfill, 3, bi::gfill) \
  X(gline, 6, bi::gline) \
  X(gpoly, 4, bi::gpoly) \
  X(gattach, 2, bi::gattach) \
  X(gdetach, 1, bi::gdetach) \
  X(ggetpal, 4, bi::ggetpal) \
  X(gsetpal, 4, bi::gsetpal) \
  X(ginfo, 2, bi::ginfo) \
  /* 49: run-length images */ \
  X(dload, 5, bi::dload) \
  X(dcopy, 5, bi::dcopy) \
  /* 51: 3D renderer */ \
  X(p3d_tex, 1, NOT_BUILT) \
  X(p3d_init, 4, NOT_BUILT) \
  X(p3d_uninit, 0, NOT_BUILT) \
  X(p3d_load, 1, NOT_BUILT) \
  X(p3d_free, 1, NOT_BUILT) \
  X(p3d_clear, 0, NOT_BUILT) \
  X(p3d_view, 2, NOT_BUILT) \
  X(p3d_env, 3, NOT_BUILT) \
  X(p3d_light, 4, NOT_BUILT) \
  X(p3d_material, 3, NOT_BUILT) \
  X(p3d_setobj, 3, NOT_BUILT) \
  X(p3d_render, 0, NOT_BUILT) \
  /* 63: sprites */ \
  X(sp_flag, 1, NOT_BUILT) \
  X(sp_init, 1, NOT_BUILT) \
  X(sp_setbg, 1, NOT_BUILT) \
  X(sp_getbg, 0, NOT_BUILT) \
  X(sp_redraw, 1, NOT_BUILT) \
  X(sp_set, 7, NOT_BUILT) \
  X(sp_reset, 1, NOT_BUILT) \
  X(sp_link, 2, NOT_BUILT) \
  X(sp_draw, 2, NOT_BUILT) \
  X(sp_bgorg, 2, NOT_BUILT) \
  X(sp_org, 3, NOT_BUILT) \
  X(sp_sort, 2, NOT_BUILT) \
  X(sp_rect, 2, NOT_BUILT) \
  /* 76: hit regions */ \
  X(hit_init, 1, NOT_BUILT) \
  X(hit_set, 5, NOT_BUILT) \
  X(hit_reset, 1, NOT_BUILT) \
  X(hit_check, 1, NOT_BUILT) \
  X(hit_rect, 2, NOT_BUILT) \
  X(hit_point, 3, NOT_BUILT) \
  /* 82: display pages */ \
  X(setorg, 2, NOT_BUILT) \
  X(vpage, 1, NOT_BUILT) \
  X(apage, 1, NOT_BUILT) \
  X(update, 1, NOT_BUILT) \
  /* 86: text and fonts */ \
  X(font_list, 2, NOT_BUILT) \
  X(font_use, 1, NOT_BUILT) \
  X(font_set, 2, NOT_BUILT) \
  X(font_get, 2, NOT_BUILT) \
  X(gtext, 5, NOT_BUILT) \
  X(gtextf, -1, NOT_BUILT) \
  /* 92: direct drawing surface */ \
  X(drt_init, 0, NOT_BUILT) \
  X(drt_set, 1, NOT_BUILT) \
  X(drt_copy, 5, NOT_BUILT) \
  /* 95: MIDI music */ \
  X(midi_load, 1, NOT_BUILT) \
  X(midi_free, 0, NOT_BUILT) \
  X(midi_play, 1, NOT_BUILT) \
  X(midi_stop, 1, NOT_BUILT) \
  X(midi_pause, 0, NOT_BUILT) \
  X(midi_replay, 0, NOT_BUILT) \
  X(midi_setvol, 1, NOT_BUILT) \
  X(midi_getvol, 0, NOT_BUILT) \
  X(midi_isplay, 0, NOT_BUILT) \
  X(midi_getpos, 0, NOT_BUILT) \
  X(midi_repeat, 1, NOT_BUILT) \
  /* 106: sound */ \
  X(snd_load, 2, NOT_BUILT) \
  X(snd_loads, 2, NOT_BUILT) \
  X(snd_free, 1, NOT_BUILT) \
  X(snd_play, 2, NOT_BUILT) \
  X(snd_stop, 1, NOT_BUILT) \
  X(snd_pause, 1, NOT_BUILT) \
  X(snd_replay, 1, NOT_BUILT) \
  X(snd_setvol, 2, NOT_BUILT) \
  X(snd_getvol, 1, NOT_BUILT) \
  X(snd_setpan, 2, NOT_BUILT) \
  X(snd_getpan, 1, NOT_BUILT) \
  X(snd_isplay, 1, NOT_BUILT) \
  X(snd_setloop, 2, NOT_BUILT) \
  X(snd_setpos, 2, NOT_BUILT) \
  X(snd_getpos, 1, NOT_BUILT) \
  X(snd_getlen, 1, NOT_BUILT) \
  X(snd_gettext, 2, NOT_BUILT) \
  X(snd_setmargin, 1, NOT_BUILT) \
  X(snd_setchorus, 2, NOT_BUILT) \
  X(snd_setcompressor, 2, NOT_BUILT) \
  X(snd_setdistortion, 2, NOT_BUILT) \
  X(snd_setecho, 2, NOT_BUILT) \
  X(snd_setflanger, 2, NOT_BUILT) \
  X(snd_setgargle, 2, NOT_BUILT) \
  X(snd_setparameq, 2, NOT_BUILT) \
  X(snd_setreverb, 2, NOT_BUILT) \
  /* 132: CD audio */ \
  X(cd_play, 2, NOT_BUILT) \
  X(cd_stop, 1, NOT_BUILT) \
  X(cd_pause, 0, NOT_BUILT) \
  X(cd_replay, 0, NOT_BUILT) \
  X(cd_setvol, 1, NOT_BUILT) \
  X(cd_getvol, 0, NOT_BUILT) \
  X(cd_isplay, 0, NOT_BUILT) \
  X(cd_getpos, 1, NOT_BUILT) \
  X(cd_getlen, 1, NOT_BUILT) \
  X(cd_repeat, 1, NOT_BUILT) \
  X(cd_eject, 0, NOT_BUILT) \
  /* 143: media playback */ \
  X(media_open, 1, NOT_BUILT) \
  X(media_close, 0, NOT_BUILT) \
  X(media_play, 0, NOT_BUILT) \
  X(media_stop, 0, NOT_BUILT) \
  X(media_pause, 0, NOT_BUILT) \
  X(media_replay, 0, NOT_BUILT) \
  X(media_isplay, 0, NOT_BUILT) \
  X(media_repeat, 1, NOT_BUILT) \
  X(media_size, 1, NOT_BUILT) \
  X(media_setvol, 1, NOT_BUILT) \
  /* 153: input */ \
  X(getkey, 1, NOT_BUILT) \
  X(getjoy, 2, NOT_BUILT) \
  X(getmouse, 1, NOT_BUILT) \
  X(getpoint, 1, NOT_BUILT) \
  X(cur_set, 1, NOT_BUILT) \
  X(cur_clip, 1, NOT_BUILT) \
  X(cur_setpos, 2, NOT_BUILT) \
  /* 160: script clock */ \
  X(getcount, 1, bi::getcount) \
  X(setcount, 2, bi::setcount) \
  X(gettime, 1, bi::gettime) \
  X(fps, 0, bi::fps) \
  /* 164: regular expressions */ \
  X(nfa_compile, 1, bi::nfa_compile) \
  X(nfa_free, 1, bi::nfa_free) \
  X(rex_match, 4, bi::rex_match) \
  X(rex_free, 1, bi::rex_free) \
  /* 168: pack archives */ \
  X(pack_save, 3, bi::pack_save) \
  X(pack_open, 1, bi::pack_open) \
  X(pack_close, 1, bi::pack_close) \
  X(pack_read, 3, bi::pack_read) \
  X(pack_seek, 3, bi::pack_seek) \
  X(pack_size, 1, bi::pack_size) \
  /* 174: files */ \
  X(fopen, 2, bi::fopen_) \
  X(fclose, 1, bi::fclose_) \
  X(fread, 4, bi::fread_) \
  X(fwrite, 4, bi::fwrite_) \
  X(fseek, 3, bi::fseek_) \
  X(ftell, 1, bi::ftell_) \
  X(fgets, 3, bi::fgets_) \
  X(fputs, 2, bi::fputs_) \
  X(sysfile, 3, bi::sysfile) \
  X(sysio, 1, bi::sysio) \
  X(mload, 3, bi::mload) \
  /* 185: memory */ \
  X(malloc, 1, bi::malloc_) \
  X(free, 1, bi::free_) \
  X(memcpy, 3, bi::memcpy_) \
  X(memmove, 3, bi::memmove_) \
  X(memset, 3, bi::memset_) \
  X(memcmp, 3, bi::memcmp_) \
  X(memswap, 3, bi::memswap) \
  /* 192: mathematics and key frames */ \
  X(srand, 1, bi::srand_) \
  X(rand, 0, bi::rand_) \
  X(abs, 1, bi::abs_) \
  X(sgn, 1, bi::sgn) \
  X(tsin, 1, bi::tsin) \
  X(tcos, 1, bi::tcos) \
  X(tatan, 2, bi::tatan) \
  X(random, 1, bi::random_) \
  X(fabs, 1, bi::fabs_) \
  X(sqrt, 1, bi::sqrt_) \
  X(pow, 2, bi::pow_) \
  X(log, 1, bi::log_) \
  X(exp, 1, bi::exp_) \
  X(floor, 1, bi::floor_) \
  X(ceil, 1, bi::ceil_) \
  X(sin, 1, bi::sin_) \
  X(cos, 1, bi::cos_) \
  X(tan, 1, bi::tan_) \
  X(asin, 1, bi::asin_) \
  X(acos, 1, bi::acos_) \
  X(atan, 1, bi::atan_) \
  X(ftoa, 2, bi::ftoa) \
  X(bezier, 4, bi::bezier) \
  X(neville, 4, bi::neville) \
  X(linear, 3, bi::linear) \
  X(kf_setkey, 3, bi::kf_setkey) \
  X(kf_calc, 2, bi::kf_calc) \
  X(kf_getindex, 3, bi::kf_getindex) \
  X(kf_getkey, 4, bi::kf_getkey) \
  /* 221: file search */ \
  X(find_first, 2, bi::find_first) \
  X(find_next, 2, bi::find_next) \
  X(find_close, 1, bi::find_close) \
  /* 224: rectangles */ \
  X(rc_empty, 1, bi::rc_empty) \
  X(rc_set, 5, bi::rc_set) \
  X(rc_setwh, 5, bi::rc_setwh) \
  X(rc_copy, 2, bi::rc_copy) \
  X(rc_move, 3, bi::rc_move) \
  X(rc_intersect, 3, bi::rc_intersect) \
  X(rc_union, 3, bi::rc_union) \
  X(rc_inflate, 3, bi::rc_inflate) \
  X(rc_in, 3, bi::rc_in) \
  X(rc_check, 1, bi::rc_check) \
  /* 234: strings */ \
  X(mbslen, 1, bi::mbslen) \
  X(mbscpy, 2, bi::mbscpy) \
  X(mbscat, 2, bi::mbscat) \
  X(mbscmp, 2, bi::mbscmp) \
  X(mbscmpi, 2, bi::mbscmpi) \
  X(mbslwr, 1, bi::mbslwr) \
  X(mbsupr, 1, bi::mbsupr) \
  X(mbscut, 4, bi::mbscut) \
  X(mbschr, 2, bi::mbschr) \
  X(strlen, 1, bi::strlen_) \
  X(strcpy, 2, bi::strcpy_) \
  X(strcat, 2, bi::strcat_) \
  X(strcmp, 2, bi::strcmp_) \
  X(strcmpi, 2, bi::strcmpi) \
  X(strlwr, 1, bi::strlwr) \
  X(strupr, 1, bi::strupr) \
  X(strcut, 4, bi::strcut) \
  X(strchr, 2, bi::strchr_) \
  X(sprintf, -1, bi::sprintf_) \
  X(atoi, 1, bi::atoi_) \
  /* 254: directories and file attributes */ \
  X(dir_getpath, 2, bi::dir_getpath) \
  X(dir_getcur, 1, bi::dir_getcur) \
  X(dir_setcur, 1, bi::dir_setcur) \
  X(dir_create, 1, bi::dir_create) \
  X(dir_delete, 1, bi::dir_delete) \
  X(file_copy, 3, bi::file_copy) \
  X(file_move, 2, bi::file_move) \
  X(file_delete, 1, bi::file_delete) \
  X(file_size, 1, bi::file_size) \
  X(file_check, 1, bi::file_check) \
  X(file_getattr, 1, bi::file_getattr) \
  X(file_setattr, 2, bi::file_setattr) \
  X(file_gettime, 4, bi::file_gettime) \
  X(file_settime, 4, bi::file_settime) \
  /* 268: desktop services */ \
  X(wallpaper, 2, NOT_BUILT) \
  X(shell, 3, NOT_BUILT) \
  X(exec, 1, NOT_BUILT) \
  /* 271: system variables */ \
  X(getsystem, 1, bi::getsystem) \
  X(setsystem, 2, bi::setsystem) \
  /* 273: window utilities */ \
  X(mbox, 3, NOT_BUILT) \
  X(caption, 1, NOT_BUILT) \
  X(setrgn, 2, NOT_BUILT) \
  X(setdrag, 2, NOT_BUILT) \
  /* 277: image effects */ \
  X(freemap, 5, NOT_BUILT) \
  X(smooth, 5, NOT_BUILT) \
  X(rotate, 6, NOT_BUILT) \
  X(tiled, 6, NOT_BUILT) \
  X(scroll, 4, NOT_BUILT) \
  X(noise, 3, NOT_BUILT) \
  X(slice, 3, NOT_BUILT) \
  X(gradation, 5, NOT_BUILT) \
  X(mosaic, 7, NOT_BUILT) \
  X(monotone, 4, NOT_BUILT) \
  X(blur, 6, NOT_BUILT) \
  X(fire, 2, NOT_BUILT) \
  X(ef_init, 5, NOT_BUILT) \
  X(ef_free, 1, NOT_BUILT) \
  X(ef_rotate, 5, NOT_BUILT) \
  X(ef_tunnel, 3, NOT_BUILT) \
  X(ef_land, 4, NOT_BUILT) \
  X(ef_ball, 4, NOT_BUILT) \
  X(ef_whirl, 2, NOT_BUILT) \
  X(ef_raster, 4, NOT_BUILT) \
  X(ef_blob, 5, NOT_BUILT) \
  X(ef_water, 1, NOT_BUILT) \
  /* 299: keyboard buffer */ \
  X(key_init, 0, NOT_BUILT) \
  X(key_get, 0, NOT_BUILT) \
  /* 301: network */ \
  X(net_open, 2, NOT_BUILT) \
  X(net_close, 0, NOT_BUILT) \
  X(net_send, 3, NOT_BUILT) \
  X(net_recv, 3, NOT_BUILT) \
  X(net_state, 0, NOT_BUILT) \
  /* 306: checksums and native libraries */ \
  X(crc16, 2, bi::crc16) \
  X(crc32, 2, bi::crc32) \
  X(dll_load, 1, NOT_BUILT) \
  X(dll_unload, 1, NOT_BUILT) \
  X(dll_proc, 2, NOT_BUILT) \
  X(dll_call, -1, NOT_BUILT) \
  /* 312: debug output */ \
  X(log_clear, 0, bi::log_clear) \
  X(log_out, -1, bi::log_out)

namespace zav {

// The count is written by hand rather than derived from ZAV_BUILTINS, and the static_assert after
// the enum holds it to the list. Adding or removing a row without changing this number stops the
// build. Because scripts bind built-ins by slot through `#trap`, the value is the number of slots
// a script can name. The last section, at 312, holds log_clear and log_out, which occupy slots 312
// and 313; 313 + 1 gives 314.
constexpr int kBuiltinCount = 314;

// An unscoped enum with an int underlying type, so a slot converts implicitly to an int index into
// anything laid out in the same row order. Each enumerator is kBi_ followed by the script-side
// name in the first column, such as kBi_malloc or kBi_fopen. It does not follow the handler's
// name, which may differ: bi::malloc_ and bi::fopen_. Since no enumerator has an initializer,
// values count up from 0 in row order: kBi_jump is 0, kBi_ini_seti is 10 and kBi_pal_map is 23,
// matching the section comments in the list.
enum BuiltinSlot : int {
// This X reads only the name column and drops argc and handler. Any file that includes this header
// can therefore build the enum without declarations for NOT_BUILT or the bi:: handlers. Each row
// expands to one enumerator followed by a comma. The comma after the final row is a trailing
// comma, which an enumerator list allows. No enumerator carries an explicit value, so each one's
// number is exactly its position in the list. Moving a row changes the slots of every row after
// it.
#define X(name, argc, handler) kBi_##name,
  // Expands every row of the list here, in order, so the enumerators appear in the same sequence
  // as the dispatch table and script-side header generated from ZAV_BUILTINS. The #undef that
  // follows frees the name X, so an including file can define its own X for another expansion of
  // the same list.
  ZAV_BUILTINS(X)
#undef X
};
// Checks two things at once: the list has exactly kBuiltinCount rows, and log_out is the last of
// them. If either drifts, the build fails instead of the slot numbers silently shifting. The check
// covers only the count and the final row. Swapping two rows earlier in the list still compiles
// but gives both rows new slot numbers, so any change to the row order must keep existing slots
// where they are.
static_assert(kBi_log_out == kBuiltinCount - 1);

}  // namespace zav
