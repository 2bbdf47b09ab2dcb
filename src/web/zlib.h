#pragma once

// Where there is no zlib (WebAssembly), the reader's calls into it find this: every gzip
// member is refused as one it cannot decompress. The fold API's text is a JSON string,
// whose bytes never open with gzip's two, so nothing it sends reaches this.

typedef unsigned int uInt;

#define Z_OK 0
#define Z_STREAM_END 1
#define Z_BUF_ERROR (-5)
#define Z_MEM_ERROR (-4)
#define Z_VERSION_ERROR (-6)
#define Z_NO_FLUSH 0

typedef struct z_stream_s {
    unsigned char* next_in;
    uInt avail_in;
    unsigned char* next_out;
    uInt avail_out;
    const char* msg;
} z_stream;

// Gives Z_VERSION_ERROR: no stream can be started.
inline int inflateInit2(z_stream* /*stream*/, int /*windowBits*/) {
    return Z_VERSION_ERROR;
}
inline int inflateReset(z_stream* /*stream*/) {
    return Z_VERSION_ERROR;
}
inline int inflate(z_stream* /*stream*/, int /*flush*/) {
    return Z_VERSION_ERROR;
}
inline int inflateEnd(z_stream* /*stream*/) {
    return Z_OK;
}
