/* Builds on the compression functions of the BLAKE3 library (the chunk
   hashing of its SIMD kernels and the single-block compression), with the
   tree rule of BLAKE3: a chunk is hashed block by block with CHUNK_START on
   the first and CHUNK_END on the last block; a parent node hashes the two
   chaining values below it with PARENT; the topmost node adds ROOT. */
#include "blake3_tree.h"

#include "blake3_impl.h"

static void parent_cv(const uint8_t left[32], const uint8_t right[32], uint8_t extra_flags, uint8_t out[32]) {
  uint8_t block[BLAKE3_BLOCK_LEN];
  memcpy(block, left, 32);
  memcpy(block + 32, right, 32);
  uint32_t cv[8];
  memcpy(cv, IV, sizeof(cv));
  blake3_compress_in_place(cv, block, BLAKE3_BLOCK_LEN, 0, (uint8_t)(PARENT | extra_flags));
  store_cv_words(out, cv);
}

void qv_blake3_subtree_cv(const uint8_t* input, size_t chunks, uint64_t first_chunk, uint8_t out[32]) {
  const uint8_t* inputs[QV_BLAKE3_MAX_SUBTREE_CHUNKS];
  uint8_t level[QV_BLAKE3_MAX_SUBTREE_CHUNKS * 32];
  uint8_t next[QV_BLAKE3_MAX_SUBTREE_CHUNKS / 2 * 32];
  for (size_t i = 0; i < chunks; ++i) inputs[i] = input + i * QV_BLAKE3_CHUNK;
  blake3_hash_many(inputs, chunks, BLAKE3_CHUNK_LEN / BLAKE3_BLOCK_LEN, IV, first_chunk, true, 0, CHUNK_START,
                   CHUNK_END, level);
  size_t n = chunks;
  while (n > 1) {
    for (size_t i = 0; i < n / 2; ++i) inputs[i] = level + 2 * i * 32;
    blake3_hash_many(inputs, n / 2, 1, IV, 0, false, PARENT, 0, 0, next);
    n /= 2;
    memcpy(level, next, n * 32);
  }
  memcpy(out, level, 32);
}

void qv_blake3_chunk_cv(const uint8_t* input, size_t len, uint64_t chunk_index, uint8_t out[32]) {
  uint32_t cv[8];
  memcpy(cv, IV, sizeof(cv));
  const size_t blocks = (len + BLAKE3_BLOCK_LEN - 1) / BLAKE3_BLOCK_LEN;
  for (size_t b = 0; b < blocks; ++b) {
    uint8_t block[BLAKE3_BLOCK_LEN] = {0};
    const size_t block_len = b + 1 < blocks ? BLAKE3_BLOCK_LEN : len - b * BLAKE3_BLOCK_LEN;
    memcpy(block, input + b * BLAKE3_BLOCK_LEN, block_len);
    uint8_t flags = 0;
    if (b == 0) flags |= CHUNK_START;
    if (b + 1 == blocks) flags |= CHUNK_END;
    blake3_compress_in_place(cv, block, (uint8_t)block_len, chunk_index, flags);
  }
  store_cv_words(out, cv);
}

void qv_blake3_tree_init(qv_blake3_tree* tree) {
  tree->depth = 0;
  tree->chunks = 0;
}

void qv_blake3_tree_push(qv_blake3_tree* tree, const uint8_t cv[32], uint64_t chunks) {
  uint8_t merged[32];
  memcpy(merged, cv, 32);
  tree->chunks += chunks;
  /* Every complete pair of equal subtrees merges at once; the stack then
     holds one subtree per set bit of the chunk count. */
  for (uint64_t units = tree->chunks / chunks; (units & 1) == 0; units >>= 1) {
    tree->depth -= 1;
    parent_cv(tree->stack + tree->depth * 32, merged, 0, merged);
  }
  memcpy(tree->stack + tree->depth * 32, merged, 32);
  tree->depth += 1;
}

void qv_blake3_tree_finish(const qv_blake3_tree* tree, const uint8_t last_cv[32], uint8_t out[32]) {
  uint8_t merged[32];
  memcpy(merged, last_cv, 32);
  for (size_t i = tree->depth; i-- > 1;) parent_cv(tree->stack + i * 32, merged, 0, merged);
  parent_cv(tree->stack, merged, ROOT, out);
}
