// Calls that belong to one place each. The build puts this header in front
// of every source of the runtime's libraries (-include in their CMakeLists);
// a library that owns one of these calls is compiled with its ZAV_OWNS_*
// definition, and everywhere else the call does not compile:
//
//   ZAV_OWNS_CONSOLE  printf, fprintf, puts, fputs, perror: the host's own
//                     output and the error report; others report or log
//   ZAV_OWNS_FILES    fopen, freopen, tmpfile, and fprintf and fputs to the
//                     streams it opens: the file layer and file built-ins
//   ZAV_OWNS_HOST_WRITES  the calls that change the host's files (rename,
//                     unlink, mkdir, rmdir, chmod, utimensat, mknod, links,
//                     ...) and the open flags that write (O_WRONLY, O_RDWR,
//                     O_CREAT, O_TRUNC, O_APPEND): the file layer's fence
//                     (files/host_open.cpp, files/atomic_file.cpp), and the
//                     host's own files its options name (recordings, the
//                     instance lock, zav --new's game); built-ins go through
//                     the fence.
//                     std::filesystem's changes (remove, copy_file,
//                     create_directories, ...) have names no macro can take:
//                     the test Layout.OnlyTheFenceChangesHostFiles finds
//                     them, and these calls, in the compiled objects
//   ZAV_OWNS_THREADS  std::thread: script threads and the few threads a
//                     family runs for itself; use std::this_thread::get_id()
//                     to tell threads apart
//   ZAV_OWNS_SDL      SDL, FreeType and fontconfig headers: the platform
//   ZAV_OWNS_FFI      libffi's header: native calls (platform/native.cpp)
//   ZAV_OWNS_VORBIS   vorbisfile's header: the Ogg decoder (audio/ogg.cpp)
//   ZAV_OWNS_FLUIDSYNTH  FluidSynth's header: the MIDI player (audio/midi.cpp)
//   ZAV_OWNS_FFMPEG   FFmpeg's headers: the sound decoder of CD tracks and
//                     media sound (audio/av_decoder.cpp) and the media file
//                     player (media/media.cpp)
//
// Each outside library is owned by single files, defined per file in their
// CMakeLists.txt, so every use of it is in one narrow place.
//
// `exit` is never called: the host returns its exit code from main, and a
// script's `exit` goes through the host's loop.
//
// The standard headers come first, so the macros below never touch their
// declarations; an include of them later in a file changes nothing.
#pragma once

#ifdef __cplusplus
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#endif
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef ZAV_OWNS_CONSOLE
#define printf(...) zav_forbidden_printf_report_or_log_instead
#define puts(...) zav_forbidden_puts_report_or_log_instead
#define perror(...) zav_forbidden_perror_report_instead
// Writing to a stream is console output or file output.
#ifndef ZAV_OWNS_FILES
#define fprintf(...) zav_forbidden_fprintf_report_or_log_instead
#define fputs(...) zav_forbidden_fputs_report_or_log_instead
#endif
#endif

#ifndef ZAV_OWNS_FILES
#define fopen(...) zav_forbidden_fopen_use_the_file_layer
#define freopen(...) zav_forbidden_freopen_use_the_file_layer
#define tmpfile(...) zav_forbidden_tmpfile_use_the_file_layer
#endif

#ifndef ZAV_OWNS_HOST_WRITES
#define rename(...) zav_forbidden_rename_use_the_file_layer
#define renameat(...) zav_forbidden_renameat_use_the_file_layer
#define renameat2(...) zav_forbidden_renameat2_use_the_file_layer
#define unlink(...) zav_forbidden_unlink_use_the_file_layer
#define unlinkat(...) zav_forbidden_unlinkat_use_the_file_layer
#define rmdir(...) zav_forbidden_rmdir_use_the_file_layer
#define mkdir(...) zav_forbidden_mkdir_use_the_file_layer
#define mkdirat(...) zav_forbidden_mkdirat_use_the_file_layer
#define chmod(...) zav_forbidden_chmod_use_the_file_layer
#define fchmodat(...) zav_forbidden_fchmodat_use_the_file_layer
#define utimensat(...) zav_forbidden_utimensat_use_the_file_layer
#define creat(...) zav_forbidden_creat_use_the_file_layer
#define mkfifo(...) zav_forbidden_mkfifo_use_the_file_layer
#define mknod(...) zav_forbidden_mknod_use_the_file_layer
#define symlink(...) zav_forbidden_symlink_use_the_file_layer
#define link(...) zav_forbidden_link_use_the_file_layer
#define linkat(...) zav_forbidden_linkat_use_the_file_layer
#define truncate(...) zav_forbidden_truncate_use_the_file_layer
#undef O_WRONLY
#undef O_RDWR
#undef O_CREAT
#undef O_TRUNC
#undef O_APPEND
#define O_WRONLY zav_forbidden_O_WRONLY_use_the_file_layer
#define O_RDWR zav_forbidden_O_RDWR_use_the_file_layer
#define O_CREAT zav_forbidden_O_CREAT_use_the_file_layer
#define O_TRUNC zav_forbidden_O_TRUNC_use_the_file_layer
#define O_APPEND zav_forbidden_O_APPEND_use_the_file_layer
#endif

#ifndef ZAV_OWNS_THREADS
#define thread zav_forbidden_thread_start_threads_in_their_owner
#endif

#define exit(...) zav_forbidden_exit_return_from_main_instead

#ifndef ZAV_OWNS_SDL
// Their include guards, defined: the headers add nothing, so no SDL_,
// FT_ or Fc call compiles.
#define SDL_h_
#define FT2BUILD_H_
#define FREETYPE_H_
#define _FC_FONTCONFIG_H_
#endif

// The libraries below the same way: their include guards, defined.
#ifndef ZAV_OWNS_FFI
#define LIBFFI_H
#endif
#ifndef ZAV_OWNS_VORBIS
#define _OV_FILE_H_
#define _vorbis_codec_h_
#endif
#ifndef ZAV_OWNS_FLUIDSYNTH
#define _FLUIDSYNTH_H
#endif
#ifndef ZAV_OWNS_FFMPEG
#define AVFORMAT_AVFORMAT_H
#define AVCODEC_AVCODEC_H
#define AVUTIL_OPT_H
#define SWSCALE_SWSCALE_H
#define SWRESAMPLE_SWRESAMPLE_H
#endif
