// The services the entry points take from the operating system: files,
// movable and fixed memory blocks, and the text operations of the extension
// test. A table of functions with a context, so that tests can hand in a
// layer that counts and fails on request.
//
// A file name is the host's pointer as given, and only the table that opens it
// reads its characters: the byte tables take the ANSI code page (the A
// exports), the wide table of the 64-bit plug-in takes UTF-16 (the W exports).
// The entry logic and the extension test hand names on without reading them,
// so one copy of that logic serves both kinds.
#ifndef VESK_PLATFORM_PLATFORM_H
#define VESK_PLATFORM_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#include "format/variant.h"

typedef uintptr_t PlatformFile;  // a HANDLE on Windows, a descriptor elsewhere
const PlatformFile kNoFile = ~(PlatformFile)0;

struct Platform {
  void* context;
  // Opens an existing file for reading, shared with other readers.
  PlatformFile (*open_file)(void* context, const char* name);
  // Size in bytes; 0 when it cannot be taken or does not fit in 32 bits.
  int (*file_size)(void* context, PlatformFile file, uint32_t* size);
  // Moves to `offset` from the start; returns 1 and the position reached.
  int (*seek_file)(void* context, PlatformFile file, uint32_t offset, uint32_t* reached);
  // Reads up to `want` bytes at the current position; 1 on success.
  int (*read_file)(void* context, PlatformFile file, void* buffer, uint32_t want, uint32_t* got);
  void (*close_file)(void* context, PlatformFile file);

  void* (*alloc_fixed)(void* context, size_t size);  // null on failure
  void (*free_fixed)(void* context, void* block);
  void* (*alloc_moveable)(void* context, size_t size);  // a handle, null on failure
  void* (*lock)(void* context, void* handle);          // null on failure
  void (*unlock)(void* context, void* handle);
  void (*free_moveable)(void* context, void* handle);

  // Copies at most size - 1 characters and terminates; returns the length copied.
  // `text` is ASCII; `buffer` holds characters of the table's name kind.
  int32_t (*copy_text)(void* context, char* buffer, const char* text, int32_t size);
  TextOps text;
};

// The platform of the build: Win32 in the DLL, POSIX in the native library.
extern const Platform kSystemPlatform;

#ifdef _WIN64
// The same with UTF-16 names and text (CreateFileW, PathFindExtensionW,
// StrCmpNIW), for the W exports of VESK.SPH.
extern const Platform kSystemWidePlatform;
#endif

#endif
