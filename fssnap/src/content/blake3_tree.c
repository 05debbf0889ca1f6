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

/* At most this many inputs at once (the kernels take up to 16 at a time). */
enum { SHORT_SLICE = 64, SHORT_CHUNKS = QV_BLAKE3_SHORT_MAX / BLAKE3_CHUNK_LEN, BLOCKS_PER_CHUNK = BLAKE3_CHUNK_LEN / BLAKE3_BLOCK_LEN };

static void digest_short_slice(const uint8_t* const* inputs, const size_t* lens, size_t n, uint8_t* out) {
  uint8_t chunk_cvs[SHORT_SLICE][SHORT_CHUNKS][32];
  size_t chunks[SHORT_SLICE];
  size_t leading[SHORT_SLICE]; /* full blocks of the last chunk before its final block */
  const uint8_t* ptrs[SHORT_SLICE * 2];
  size_t owner[SHORT_SLICE * 2];
  uint8_t cvs[SHORT_SLICE * 2 * 32];

  for (size_t i = 0; i < n; ++i) {
    chunks[i] = lens[i] == 0 ? 1 : (lens[i] + BLAKE3_CHUNK_LEN - 1) / BLAKE3_CHUNK_LEN;
    const size_t last = lens[i] - (chunks[i] - 1) * BLAKE3_CHUNK_LEN;
    leading[i] = last == 0 ? 0 : (last - 1) / BLAKE3_BLOCK_LEN;
  }

  /* The chunks before the last one are whole: chunk c of every input at once. */
  for (size_t c = 0; c + 1 < SHORT_CHUNKS; ++c) {
    size_t k = 0;
    for (size_t i = 0; i < n; ++i)
      if (chunks[i] > c + 1) {
        ptrs[k] = inputs[i] + c * BLAKE3_CHUNK_LEN;
        owner[k++] = i;
      }
    if (k == 0) break;
    blake3_hash_many(ptrs, k, BLOCKS_PER_CHUNK, IV, c, false, 0, CHUNK_START, CHUNK_END, cvs);
    for (size_t j = 0; j < k; ++j) memcpy(chunk_cvs[owner[j]][c], cvs + 32 * j, 32);
  }

  /* The last chunk's leading blocks, together for inputs whose last chunk has
     the same index and the same number of them (counting sort on that key);
     then its final block on its own, the only one that may be partial. */
  enum { KEYS = SHORT_CHUNKS * BLOCKS_PER_CHUNK };
  size_t starts[KEYS + 1] = {0};
  size_t order[SHORT_SLICE];
  for (size_t i = 0; i < n; ++i) ++starts[(chunks[i] - 1) * BLOCKS_PER_CHUNK + leading[i] + 1];
  for (size_t key = 0; key < KEYS; ++key) starts[key + 1] += starts[key];
  {
    size_t fill[KEYS];
    memcpy(fill, starts, sizeof(fill));
    for (size_t i = 0; i < n; ++i) order[fill[(chunks[i] - 1) * BLOCKS_PER_CHUNK + leading[i]]++] = i;
  }
  for (size_t key = 0; key < KEYS; ++key) {
    const size_t first = starts[key], end = starts[key + 1];
    if (first == end) continue;
    const size_t chunk = key / BLOCKS_PER_CHUNK, blocks = key % BLOCKS_PER_CHUNK;
    if (blocks > 0) {
      for (size_t j = first; j < end; ++j) ptrs[j - first] = inputs[order[j]] + chunk * BLAKE3_CHUNK_LEN;
      blake3_hash_many(ptrs, end - first, blocks, IV, chunk, false, 0, CHUNK_START, 0, cvs);
    }
    for (size_t j = first; j < end; ++j) {
      const size_t i = order[j];
      uint32_t cv[8];
      if (blocks > 0)
        load_key_words(cvs + 32 * (j - first), cv);
      else
        memcpy(cv, IV, sizeof(cv));
      const size_t at = chunk * BLAKE3_CHUNK_LEN + blocks * BLAKE3_BLOCK_LEN;
      const size_t len = lens[i] - at;
      uint8_t block[BLAKE3_BLOCK_LEN] = {0};
      memcpy(block, inputs[i] + at, len);
      uint8_t flags = CHUNK_END;
      if (blocks == 0) flags |= CHUNK_START;
      if (chunks[i] == 1) flags |= ROOT;
      blake3_compress_in_place(cv, block, (uint8_t)len, chunk, flags);
      store_cv_words(chunks[i] == 1 ? out + 32 * i : chunk_cvs[i][chunk], cv);
    }
  }

  /* Parents, below the root first: the left pair of three or four chunks
     and the right pair of four. */
  uint8_t parents[SHORT_SLICE * 2][BLAKE3_BLOCK_LEN];
  size_t k = 0;
  for (size_t i = 0; i < n; ++i) {
    for (size_t pair = 0; pair + 1 < chunks[i] && chunks[i] > 2; pair += 2) {
      memcpy(parents[k], chunk_cvs[i][pair], 32);
      memcpy(parents[k] + 32, chunk_cvs[i][pair + 1], 32);
      ptrs[k] = parents[k];
      owner[k++] = i * SHORT_CHUNKS + pair;
    }
  }
  if (k > 0) {
    blake3_hash_many(ptrs, k, 1, IV, 0, false, PARENT, 0, 0, cvs);
    /* A pair's parent takes the place of its left chunk. */
    for (size_t j = 0; j < k; ++j) memcpy(chunk_cvs[owner[j] / SHORT_CHUNKS][owner[j] % SHORT_CHUNKS], cvs + 32 * j, 32);
  }
  k = 0;
  for (size_t i = 0; i < n; ++i) {
    if (chunks[i] == 1) continue;
    /* Two chunks: both; three: the left pair's parent and the third chunk;
       four: both pairs' parents. */
    const size_t right = chunks[i] == 2 ? 1 : 2;
    memcpy(parents[k], chunk_cvs[i][0], 32);
    memcpy(parents[k] + 32, chunk_cvs[i][right], 32);
    ptrs[k] = parents[k];
    owner[k++] = i;
  }
  if (k > 0) {
    blake3_hash_many(ptrs, k, 1, IV, 0, false, PARENT | ROOT, 0, 0, cvs);
    for (size_t j = 0; j < k; ++j) memcpy(out + 32 * owner[j], cvs + 32 * j, 32);
  }
}

void qv_blake3_digest_short_many(const uint8_t* const* inputs, const size_t* lens, size_t count, uint8_t* out) {
  for (size_t base = 0; base < count; base += SHORT_SLICE) {
    const size_t n = count - base < SHORT_SLICE ? count - base : SHORT_SLICE;
    digest_short_slice(inputs + base, lens + base, n, out + 32 * base);
  }
}
