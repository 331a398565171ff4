// stb_image's decoders, built here with an allocator that zeroes every new buffer. The JPEG
// decoder reads the Huffman tables a scan names whether or not the file defined them; with
// malloc's leftovers in an undefined table, a damaged file makes it read far outside its
// buffers. Zeroed tables decode as empty codes instead.
#include <stdlib.h>

#define STBI_MALLOC(size) calloc(1, size)
#define STBI_REALLOC(p, size) realloc(p, size)
#define STBI_FREE(p) free(p)
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
