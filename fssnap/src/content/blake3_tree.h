/* BLAKE3 tree hashing from independently hashed pieces, so that one large
   file can be hashed on several threads and give the same digest as the
   sequential hasher. A piece is a complete subtree: a power-of-two number
   of 1024-byte chunks starting at a chunk index that is a multiple of that
   number. The pieces' chaining values are pushed in file order; the last
   piece of the file is given to a finish call instead, which applies the
   root flag. Plain functions on caller-owned state; no locks. */
#ifndef QV_BLAKE3_TREE_H
#define QV_BLAKE3_TREE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { QV_BLAKE3_CHUNK = 1024, QV_BLAKE3_MAX_SUBTREE_CHUNKS = 256 };

/* Chaining value (not a root) of `chunks` full chunks at `input`, the first
   having index `first_chunk`. `chunks` is a power of two up to 256. */
void qv_blake3_subtree_cv(const uint8_t* input, size_t chunks, uint64_t first_chunk, uint8_t out[32]);

/* Chaining value (not a root) of one chunk of 1 to 1024 bytes. */
void qv_blake3_chunk_cv(const uint8_t* input, size_t len, uint64_t chunk_index, uint8_t out[32]);

typedef struct {
  uint8_t stack[64 * 32];
  size_t depth;
  uint64_t chunks; /* chunks pushed so far */
} qv_blake3_tree;

void qv_blake3_tree_init(qv_blake3_tree* tree);
/* Appends a subtree of `chunks` chunks (a power of two; the chunks pushed
   so far are a multiple of it) that is not the last piece of the input. */
void qv_blake3_tree_push(qv_blake3_tree* tree, const uint8_t cv[32], uint64_t chunks);
/* The root digest, given the chaining value of the last piece. At least
   one piece must have been pushed before. */
void qv_blake3_tree_finish(const qv_blake3_tree* tree, const uint8_t last_cv[32], uint8_t out[32]);

enum { QV_BLAKE3_SHORT_MAX = 4096 };

/* The BLAKE3-256 digests of `count` inputs of at most QV_BLAKE3_SHORT_MAX
   bytes each (input i: lens[i] bytes at inputs[i]; its digest at
   out + 32 * i), hashed side by side: the blocks that inputs have in the
   same place of the tree go through the library's many-input kernels
   together, leaving one single-block compression per input (its last
   block). The same digests as the sequential hasher. */
void qv_blake3_digest_short_many(const uint8_t* const* inputs, const size_t* lens, size_t count, uint8_t* out);

#ifdef __cplusplus
}
#endif

#endif
