// The frame of the ARM kernels written in assembly: the k loop of rounds and remaining steps that they all use, and
// the full tiles of the matrix products (the fp32 8x12 and 1x12 tiles, the big core's fp16 8x24 and 1x24 tiles).
//
// In the 8-row tiles the 24 accumulators fill v7-v30, row r of the tile in the register triple from v<7 + 3r>, so
// that each row of C comes in and goes out with one three-register access; v0-v6 hold the operands of the steps.
//
// QIV_ARM_TILE_8_ROWS(T, EIGHT_STEPS, ONE_STEP) is the whole statement, in a function with the variables a and b (the
// A panel and B panel, advanced by the steps), row (C's first row of the tile), stride (C's row stride in bytes),
// rounds (K div 8) and rest (K mod 8): C's rows are loaded, EIGHT_STEPS runs `rounds` times and ONE_STEP `rest` times,
// and the rows are stored back. T is the arrangement of the accumulators ("4s" or "8h").
//
// QIV_ARM_TILE_1_ROW(T, STEP) is the statement of a full tile of one row by three vectors: the accumulators in
// v16-v18, loaded from c and stored back; STEP (one k step, with the A value in lane 0 of v0 and the B row in v4-v6,
// the A value at a advanced by stride bytes) runs four times per round for `rounds` (K div 4) rounds, then `rest`
// (K mod 4) times.
#ifndef QIV_COMPUTE_BLAS_ARM_TILE_ASM_H
#define QIV_COMPUTE_BLAS_ARM_TILE_ASM_H

// The k loop of the kernels in assembly: ROUND runs %[rounds] times, then STEP %[rest] times (either may be zero).
#define QIV_ARM_K_LOOP(ROUND, STEP)                                                                                    \
    "cbz %[rounds], 2f\n"                                                                                              \
    "1:\n" ROUND "subs %[rounds], %[rounds], #1\n"                                                                     \
    "b.ne 1b\n"                                                                                                        \
    "2:\n"                                                                                                             \
    "cbz %[rest], 4f\n"                                                                                                \
    "3:\n" STEP "subs %[rest], %[rest], #1\n"                                                                          \
    "b.ne 3b\n"                                                                                                        \
    "4:\n"

#define QIV_ARM_TILE_ROWS(OP, T)                                                                                       \
    OP " {v7." T ", v8." T ", v9." T "}, [%[row]], %[stride]\n" OP " {v10." T ", v11." T ", v12." T                    \
       "}, [%[row]], %[stride]\n" OP " {v13." T ", v14." T ", v15." T "}, [%[row]], %[stride]\n" OP " {v16." T         \
       ", v17." T ", v18." T "}, [%[row]], %[stride]\n" OP " {v19." T ", v20." T ", v21." T                            \
       "}, [%[row]], %[stride]\n" OP " {v22." T ", v23." T ", v24." T "}, [%[row]], %[stride]\n" OP " {v25." T         \
       ", v26." T ", v27." T "}, [%[row]], %[stride]\n" OP " {v28." T ", v29." T ", v30." T "}, [%[row]], %[stride]\n"

#define QIV_ARM_TILE_8_ROWS(T, EIGHT_STEPS, ONE_STEP)                                                                  \
    __asm__ volatile(QIV_ARM_TILE_ROWS("ld1", T) "sub %[row], %[row], %[stride], lsl #3\n" QIV_ARM_K_LOOP(             \
        EIGHT_STEPS, ONE_STEP) QIV_ARM_TILE_ROWS("st1", T)                                                             \
                     : [a] "+r"(a), [b] "+r"(b), [row] "+r"(row), [rounds] "+r"(rounds), [rest] "+r"(rest)             \
                     : [stride] "r"(stride)                                                                            \
                     : "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "v10", "v11", "v12", "v13", "v14",  \
                     "v15", "v16", "v17", "v18", "v19", "v20", "v21", "v22", "v23", "v24", "v25", "v26", "v27", "v28", \
                     "v29", "v30", "memory", "cc")

#define QIV_ARM_TILE_1_ROW(T, STEP)                                                                                    \
    __asm__ volatile("ld1 {v16." T ", v17." T ", v18." T "}, [%[c]]\n" QIV_ARM_K_LOOP(                                 \
        STEP STEP STEP STEP, STEP) "st1 {v16." T ", v17." T ", v18." T "}, [%[c]]\n"                                   \
                     : [a] "+r"(a), [b] "+r"(b), [rounds] "+r"(rounds), [rest] "+r"(rest)                              \
                     : [c] "r"(c), [stride] "r"(stride)                                                                \
                     : "v0", "v4", "v5", "v6", "v16", "v17", "v18", "memory", "cc")

#endif
