// The size of every buffer that holds a path.
//
// The program speaks the ANSI functions, and its manifest makes the ANSI code
// page UTF-8 (Windows 10 1903 and later), so that a name in any script
// reaches the file system whole. A path that Windows allows has at most 259
// UTF-16 units and its NUL; in UTF-8 a unit takes at most 3 bytes (a pair of
// surrogates 4 for the two), so any such path fits in 778 bytes. In a
// double-byte code page (older Windows, which ignore the manifest) it takes
// at most 519.
#pragma once

static const int PATH_BUFFER_SIZE = 1024;
