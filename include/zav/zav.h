// The zav built-in functions, in slot order. Generated from the runtime's
// built-in table by zav-header-gen; do not edit.
//
// Include this first: each `#trap` binds the next built-in slot to the
// function declared after it, so the declarations must stay in this order.

#define NULL 0
#define TRUE 1
#define FALSE 0


// 0: program flow and script threads
#trap
int jump(int a1);

// 1: program flow and script threads
#trap
int call(int a1);

// 2: program flow and script threads
#trap
int exit();

// 3: program flow and script threads
#trap
int setjmp(int a1);

// 4: program flow and script threads
#trap
int longjmp(int a1, int a2);

// 5: program flow and script threads
#trap
int thd_begin(int a1, int a2, int a3, int a4);

// 6: program flow and script threads
#trap
int thd_end(int a1);

// 7: program flow and script threads
#trap
int thd_suspend(int a1);

// 8: program flow and script threads
#trap
int thd_resume(int a1);

// 9: program flow and script threads
#trap
int sleep(int a1);

// 10: INI files
#trap
int ini_seti(int a1, int a2, int a3);

// 11: INI files
#trap
int ini_sets(int a1, int a2, int a3);

// 12: INI files
#trap
int ini_geti(int a1, int a2, int a3);

// 13: INI files
#trap
int ini_gets(int a1, int a2, int a3, int a4, int a5);

// 14: menus
#trap
int menu_init();

// 15: menus
#trap
int menu_add(int a1, int a2, int a3, int a4);

// 16: menus
#trap
int menu_del(int a1);

// 17: menus
#trap
int menu_build();

// 18: menus
#trap
int menu_enable(int a1, int a2);

// 19: menus
#trap
int menu_check(int a1, int a2);

// 20: menus
#trap
int menu_radio(int a1);

// 21: menus
#trap
int menu_draw();

// 22: menus
#trap
int menu_get();

// 23: palettes
#trap
int pal_map(int a1);

// 24: palettes
#trap
int pal_load(int a1, int a2, int a3, int a4);

// 25: palettes
#trap
int pal_set(int a1, int a2);

// 26: palettes
#trap
int pal_get(int a1);

// 27: palettes
#trap
int pal_sets(int a1, int a2, int a3);

// 28: palettes
#trap
int pal_gets(int a1, int a2, int a3);

// 29: palettes
#trap
int pal_change();

// 30: pixels
#trap
int getpixel(int a1, int a2, int a3);

// 31: colour conversion
#trap
int rgbtohsv(int a1);

// 32: colour conversion
#trap
int hsvtorgb(int a1);

// 33: planes, drawing and image files
#trap
int gclip(int a1, int a2);

// 34: planes, drawing and image files
#trap
int ginit();

// 35: planes, drawing and image files
#trap
int galloc(int a1, int a2, int a3, int a4);

// 36: planes, drawing and image files
#trap
int gfree(int a1);

// 37: planes, drawing and image files
#trap
int gload(int a1, int a2);

// 38: planes, drawing and image files
#trap
int gsave(int a1, int a2, int a3);

// 39: planes, drawing and image files
#trap
int gcopy(int a1, int a2, int a3, int a4, int a5, int a6);

// 40: planes, drawing and image files
#trap
int gblit(int a1, int a2, int a3, int a4, int a5, int a6);

// 41: planes, drawing and image files
#trap
int gfill(int a1, int a2, int a3);

// 42: planes, drawing and image files
#trap
int gline(int a1, int a2, int a3, int a4, int a5, int a6);

// 43: planes, drawing and image files
#trap
int gpoly(int a1, int a2, int a3, int a4);

// 44: planes, drawing and image files
#trap
int gattach(int a1, int a2);

// 45: planes, drawing and image files
#trap
int gdetach(int a1);

// 46: planes, drawing and image files
#trap
int ggetpal(int a1, int a2, int a3, int a4);

// 47: planes, drawing and image files
#trap
int gsetpal(int a1, int a2, int a3, int a4);

// 48: planes, drawing and image files
#trap
int ginfo(int a1, int a2);

// 49: run-length images
#trap
int dload(int a1, int a2, int a3, int a4, int a5);

// 50: run-length images
#trap
int dcopy(int a1, int a2, int a3, int a4, int a5);

// 51: 3D renderer
#trap
int p3d_tex(int a1);

// 52: 3D renderer
#trap
int p3d_init(int a1, int a2, int a3, int a4);

// 53: 3D renderer
#trap
int p3d_uninit();

// 54: 3D renderer
#trap
int p3d_load(int a1);

// 55: 3D renderer
#trap
int p3d_free(int a1);

// 56: 3D renderer
#trap
int p3d_clear();

// 57: 3D renderer
#trap
int p3d_view(int a1, int a2);

// 58: 3D renderer
#trap
int p3d_env(int a1, int a2, int a3);

// 59: 3D renderer
#trap
int p3d_light(int a1, int a2, int a3, int a4);

// 60: 3D renderer
#trap
int p3d_material(int a1, int a2, int a3);

// 61: 3D renderer
#trap
int p3d_setobj(int a1, int a2, int a3);

// 62: 3D renderer
#trap
int p3d_render();

// 63: sprites
#trap
int sp_flag(int a1);

// 64: sprites
#trap
int sp_init(int a1);

// 65: sprites
#trap
int sp_setbg(int a1);

// 66: sprites
#trap
int sp_getbg();

// 67: sprites
#trap
int sp_redraw(int a1);

// 68: sprites
#trap
int sp_set(int a1, int a2, int a3, int a4, int a5, int a6, int a7);

// 69: sprites
#trap
int sp_reset(int a1);

// 70: sprites
#trap
int sp_link(int a1, int a2);

// 71: sprites
#trap
int sp_draw(int a1, int a2);

// 72: sprites
#trap
int sp_bgorg(int a1, int a2);

// 73: sprites
#trap
int sp_org(int a1, int a2, int a3);

// 74: sprites
#trap
int sp_sort(int a1, int a2);

// 75: sprites
#trap
int sp_rect(int a1, int a2);

// 76: hit regions
#trap
int hit_init(int a1);

// 77: hit regions
#trap
int hit_set(int a1, int a2, int a3, int a4, int a5);

// 78: hit regions
#trap
int hit_reset(int a1);

// 79: hit regions
#trap
int hit_check(int a1);

// 80: hit regions
#trap
int hit_rect(int a1, int a2);

// 81: hit regions
#trap
int hit_point(int a1, int a2, int a3);

// 82: display pages
#trap
int setorg(int a1, int a2);

// 83: display pages
#trap
int vpage(int a1);

// 84: display pages
#trap
int apage(int a1);

// 85: display pages
#trap
int update(int a1);

// 86: text and fonts
#trap
int font_list(int a1, int a2);

// 87: text and fonts
#trap
int font_use(int a1);

// 88: text and fonts
#trap
int font_set(int a1, int a2);

// 89: text and fonts
#trap
int font_get(int a1, int a2);

// 90: text and fonts
#trap
int gtext(int a1, int a2, int a3, int a4, int a5);

// 91: text and fonts (any number of arguments)
#trap
int gtextf();

// 92: direct drawing surface
#trap
int drt_init();

// 93: direct drawing surface
#trap
int drt_set(int a1);

// 94: direct drawing surface
#trap
int drt_copy(int a1, int a2, int a3, int a4, int a5);

// 95: MIDI music
#trap
int midi_load(int a1);

// 96: MIDI music
#trap
int midi_free();

// 97: MIDI music
#trap
int midi_play(int a1);

// 98: MIDI music
#trap
int midi_stop(int a1);

// 99: MIDI music
#trap
int midi_pause();

// 100: MIDI music
#trap
int midi_replay();

// 101: MIDI music
#trap
int midi_setvol(int a1);

// 102: MIDI music
#trap
int midi_getvol();

// 103: MIDI music
#trap
int midi_isplay();

// 104: MIDI music
#trap
int midi_getpos();

// 105: MIDI music
#trap
int midi_repeat(int a1);

// 106: sound
#trap
int snd_load(int a1, int a2);

// 107: sound
#trap
int snd_loads(int a1, int a2);

// 108: sound
#trap
int snd_free(int a1);

// 109: sound
#trap
int snd_play(int a1, int a2);

// 110: sound
#trap
int snd_stop(int a1);

// 111: sound
#trap
int snd_pause(int a1);

// 112: sound
#trap
int snd_replay(int a1);

// 113: sound
#trap
int snd_setvol(int a1, int a2);

// 114: sound
#trap
int snd_getvol(int a1);

// 115: sound
#trap
int snd_setpan(int a1, int a2);

// 116: sound
#trap
int snd_getpan(int a1);

// 117: sound
#trap
int snd_isplay(int a1);

// 118: sound
#trap
int snd_setloop(int a1, int a2);

// 119: sound
#trap
int snd_setpos(int a1, int a2);

// 120: sound
#trap
int snd_getpos(int a1);

// 121: sound
#trap
int snd_getlen(int a1);

// 122: sound
#trap
int snd_gettext(int a1, int a2);

// 123: sound
#trap
int snd_setmargin(int a1);

// 124: sound
#trap
int snd_setchorus(int a1, int a2);

// 125: sound
#trap
int snd_setcompressor(int a1, int a2);

// 126: sound
#trap
int snd_setdistortion(int a1, int a2);

// 127: sound
#trap
int snd_setecho(int a1, int a2);

// 128: sound
#trap
int snd_setflanger(int a1, int a2);

// 129: sound
#trap
int snd_setgargle(int a1, int a2);

// 130: sound
#trap
int snd_setparameq(int a1, int a2);

// 131: sound
#trap
int snd_setreverb(int a1, int a2);

// 132: CD audio
#trap
int cd_play(int a1, int a2);

// 133: CD audio
#trap
int cd_stop(int a1);

// 134: CD audio
#trap
int cd_pause();

// 135: CD audio
#trap
int cd_replay();

// 136: CD audio
#trap
int cd_setvol(int a1);

// 137: CD audio
#trap
int cd_getvol();

// 138: CD audio
#trap
int cd_isplay();

// 139: CD audio
#trap
int cd_getpos(int a1);

// 140: CD audio
#trap
int cd_getlen(int a1);

// 141: CD audio
#trap
int cd_repeat(int a1);

// 142: CD audio
#trap
int cd_eject();

// 143: media playback
#trap
int media_open(int a1);

// 144: media playback
#trap
int media_close();

// 145: media playback
#trap
int media_play();

// 146: media playback
#trap
int media_stop();

// 147: media playback
#trap
int media_pause();

// 148: media playback
#trap
int media_replay();

// 149: media playback
#trap
int media_isplay();

// 150: media playback
#trap
int media_repeat(int a1);

// 151: media playback
#trap
int media_size(int a1);

// 152: media playback
#trap
int media_setvol(int a1);

// 153: input
#trap
int getkey(int a1);

// 154: input
#trap
int getjoy(int a1, int a2);

// 155: input
#trap
int getmouse(int a1);

// 156: input
#trap
int getpoint(int a1);

// 157: input
#trap
int cur_set(int a1);

// 158: input
#trap
int cur_clip(int a1);

// 159: input
#trap
int cur_setpos(int a1, int a2);

// 160: script clock
#trap
int getcount(int a1);

// 161: script clock
#trap
int setcount(int a1, int a2);

// 162: script clock
#trap
int gettime(int a1);

// 163: script clock
#trap
int fps();

// 164: regular expressions
#trap
int nfa_compile(int a1);

// 165: regular expressions
#trap
int nfa_free(int a1);

// 166: regular expressions
#trap
int rex_match(int a1, int a2, int a3, int a4);

// 167: regular expressions
#trap
int rex_free(int a1);

// 168: pack archives
#trap
int pack_save(int a1, int a2, int a3);

// 169: pack archives
#trap
int pack_open(int a1);

// 170: pack archives
#trap
int pack_close(int a1);

// 171: pack archives
#trap
int pack_read(int a1, int a2, int a3);

// 172: pack archives
#trap
int pack_seek(int a1, int a2, int a3);

// 173: pack archives
#trap
int pack_size(int a1);

// 174: files
#trap
int fopen(int a1, int a2);

// 175: files
#trap
int fclose(int a1);

// 176: files
#trap
int fread(int a1, int a2, int a3, int a4);

// 177: files
#trap
int fwrite(int a1, int a2, int a3, int a4);

// 178: files
#trap
int fseek(int a1, int a2, int a3);

// 179: files
#trap
int ftell(int a1);

// 180: files
#trap
int fgets(int a1, int a2, int a3);

// 181: files
#trap
int fputs(int a1, int a2);

// 182: files
#trap
int sysfile(int a1, int a2, int a3);

// 183: files
#trap
int sysio(int a1);

// 184: files
#trap
int mload(int a1, int a2, int a3);

// 185: memory
#trap
int malloc(int a1);

// 186: memory
#trap
int free(int a1);

// 187: memory
#trap
int memcpy(int a1, int a2, int a3);

// 188: memory
#trap
int memmove(int a1, int a2, int a3);

// 189: memory
#trap
int memset(int a1, int a2, int a3);

// 190: memory
#trap
int memcmp(int a1, int a2, int a3);

// 191: memory
#trap
int memswap(int a1, int a2, int a3);

// 192: mathematics and key frames
#trap
int srand(int a1);

// 193: mathematics and key frames
#trap
int rand();

// 194: mathematics and key frames
#trap
int abs(int a1);

// 195: mathematics and key frames
#trap
int sgn(int a1);

// 196: mathematics and key frames
#trap
int tsin(int a1);

// 197: mathematics and key frames
#trap
int tcos(int a1);

// 198: mathematics and key frames
#trap
int tatan(int a1, int a2);

// 199: mathematics and key frames
#trap
int random(int a1);

// 200: mathematics and key frames
#trap
int fabs(int a1);

// 201: mathematics and key frames
#trap
int sqrt(int a1);

// 202: mathematics and key frames
#trap
int pow(int a1, int a2);

// 203: mathematics and key frames
#trap
int log(int a1);

// 204: mathematics and key frames
#trap
int exp(int a1);

// 205: mathematics and key frames
#trap
int floor(int a1);

// 206: mathematics and key frames
#trap
int ceil(int a1);

// 207: mathematics and key frames
#trap
int sin(int a1);

// 208: mathematics and key frames
#trap
int cos(int a1);

// 209: mathematics and key frames
#trap
int tan(int a1);

// 210: mathematics and key frames
#trap
int asin(int a1);

// 211: mathematics and key frames
#trap
int acos(int a1);

// 212: mathematics and key frames
#trap
int atan(int a1);

// 213: mathematics and key frames
#trap
int ftoa(int a1, int a2);

// 214: mathematics and key frames
#trap
int bezier(int a1, int a2, int a3, int a4);

// 215: mathematics and key frames
#trap
int neville(int a1, int a2, int a3, int a4);

// 216: mathematics and key frames
#trap
int linear(int a1, int a2, int a3);

// 217: mathematics and key frames
#trap
int kf_setkey(int a1, int a2, int a3);

// 218: mathematics and key frames
#trap
int kf_calc(int a1, int a2);

// 219: mathematics and key frames
#trap
int kf_getindex(int a1, int a2, int a3);

// 220: mathematics and key frames
#trap
int kf_getkey(int a1, int a2, int a3, int a4);

// 221: file search
#trap
int find_first(int a1, int a2);

// 222: file search
#trap
int find_next(int a1, int a2);

// 223: file search
#trap
int find_close(int a1);

// 224: rectangles
#trap
int rc_empty(int a1);

// 225: rectangles
#trap
int rc_set(int a1, int a2, int a3, int a4, int a5);

// 226: rectangles
#trap
int rc_setwh(int a1, int a2, int a3, int a4, int a5);

// 227: rectangles
#trap
int rc_copy(int a1, int a2);

// 228: rectangles
#trap
int rc_move(int a1, int a2, int a3);

// 229: rectangles
#trap
int rc_intersect(int a1, int a2, int a3);

// 230: rectangles
#trap
int rc_union(int a1, int a2, int a3);

// 231: rectangles
#trap
int rc_inflate(int a1, int a2, int a3);

// 232: rectangles
#trap
int rc_in(int a1, int a2, int a3);

// 233: rectangles
#trap
int rc_check(int a1);

// 234: strings
#trap
int mbslen(int a1);

// 235: strings
#trap
int mbscpy(int a1, int a2);

// 236: strings
#trap
int mbscat(int a1, int a2);

// 237: strings
#trap
int mbscmp(int a1, int a2);

// 238: strings
#trap
int mbscmpi(int a1, int a2);

// 239: strings
#trap
int mbslwr(int a1);

// 240: strings
#trap
int mbsupr(int a1);

// 241: strings
#trap
int mbscut(int a1, int a2, int a3, int a4);

// 242: strings
#trap
int mbschr(int a1, int a2);

// 243: strings
#trap
int strlen(int a1);

// 244: strings
#trap
int strcpy(int a1, int a2);

// 245: strings
#trap
int strcat(int a1, int a2);

// 246: strings
#trap
int strcmp(int a1, int a2);

// 247: strings
#trap
int strcmpi(int a1, int a2);

// 248: strings
#trap
int strlwr(int a1);

// 249: strings
#trap
int strupr(int a1);

// 250: strings
#trap
int strcut(int a1, int a2, int a3, int a4);

// 251: strings
#trap
int strchr(int a1, int a2);

// 252: strings (any number of arguments)
#trap
int sprintf();

// 253: strings
#trap
int atoi(int a1);

// 254: directories and file attributes
#trap
int dir_getpath(int a1, int a2);

// 255: directories and file attributes
#trap
int dir_getcur(int a1);

// 256: directories and file attributes
#trap
int dir_setcur(int a1);

// 257: directories and file attributes
#trap
int dir_create(int a1);

// 258: directories and file attributes
#trap
int dir_delete(int a1);

// 259: directories and file attributes
#trap
int file_copy(int a1, int a2, int a3);

// 260: directories and file attributes
#trap
int file_move(int a1, int a2);

// 261: directories and file attributes
#trap
int file_delete(int a1);

// 262: directories and file attributes
#trap
int file_size(int a1);

// 263: directories and file attributes
#trap
int file_check(int a1);

// 264: directories and file attributes
#trap
int file_getattr(int a1);

// 265: directories and file attributes
#trap
int file_setattr(int a1, int a2);

// 266: directories and file attributes
#trap
int file_gettime(int a1, int a2, int a3, int a4);

// 267: directories and file attributes
#trap
int file_settime(int a1, int a2, int a3, int a4);

// 268: desktop services
#trap
int wallpaper(int a1, int a2);

// 269: desktop services
#trap
int shell(int a1, int a2, int a3);

// 270: desktop services
#trap
int exec(int a1);

// 271: system variables
#trap
int getsystem(int a1);

// 272: system variables
#trap
int setsystem(int a1, int a2);

// 273: window utilities
#trap
int mbox(int a1, int a2, int a3);

// 274: window utilities
#trap
int caption(int a1);

// 275: window utilities
#trap
int setrgn(int a1, int a2);

// 276: window utilities
#trap
int setdrag(int a1, int a2);

// 277: image effects
#trap
int freemap(int a1, int a2, int a3, int a4, int a5);

// 278: image effects
#trap
int smooth(int a1, int a2, int a3, int a4, int a5);

// 279: image effects
#trap
int rotate(int a1, int a2, int a3, int a4, int a5, int a6);

// 280: image effects
#trap
int tiled(int a1, int a2, int a3, int a4, int a5, int a6);

// 281: image effects
#trap
int scroll(int a1, int a2, int a3, int a4);

// 282: image effects
#trap
int noise(int a1, int a2, int a3);

// 283: image effects
#trap
int slice(int a1, int a2, int a3);

// 284: image effects
#trap
int gradation(int a1, int a2, int a3, int a4, int a5);

// 285: image effects
#trap
int mosaic(int a1, int a2, int a3, int a4, int a5, int a6, int a7);

// 286: image effects
#trap
int monotone(int a1, int a2, int a3, int a4);

// 287: image effects
#trap
int blur(int a1, int a2, int a3, int a4, int a5, int a6);

// 288: image effects
#trap
int fire(int a1, int a2);

// 289: image effects
#trap
int ef_init(int a1, int a2, int a3, int a4, int a5);

// 290: image effects
#trap
int ef_free(int a1);

// 291: image effects
#trap
int ef_rotate(int a1, int a2, int a3, int a4, int a5);

// 292: image effects
#trap
int ef_tunnel(int a1, int a2, int a3);

// 293: image effects
#trap
int ef_land(int a1, int a2, int a3, int a4);

// 294: image effects
#trap
int ef_ball(int a1, int a2, int a3, int a4);

// 295: image effects
#trap
int ef_whirl(int a1, int a2);

// 296: image effects
#trap
int ef_raster(int a1, int a2, int a3, int a4);

// 297: image effects
#trap
int ef_blob(int a1, int a2, int a3, int a4, int a5);

// 298: image effects
#trap
int ef_water(int a1);

// 299: keyboard buffer
#trap
int key_init();

// 300: keyboard buffer
#trap
int key_get();

// 301: network
#trap
int net_open(int a1, int a2);

// 302: network
#trap
int net_close();

// 303: network
#trap
int net_send(int a1, int a2, int a3);

// 304: network
#trap
int net_recv(int a1, int a2, int a3);

// 305: network
#trap
int net_state();

// 306: checksums and native libraries
#trap
int crc16(int a1, int a2);

// 307: checksums and native libraries
#trap
int crc32(int a1, int a2);

// 308: checksums and native libraries
#trap
int dll_load(int a1);

// 309: checksums and native libraries
#trap
int dll_unload(int a1);

// 310: checksums and native libraries
#trap
int dll_proc(int a1, int a2);

// 311: checksums and native libraries (any number of arguments)
#trap
int dll_call();

// 312: debug output
#trap
int log_clear();

// 313: debug output (any number of arguments)
#trap
int log_out();
