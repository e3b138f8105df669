// Counting the set bits of many words: the processor's instruction for it
// where it has one. x86-64 did not always: a function marked with this is
// built twice, with the instruction and without, and the loader picks the
// form for the processor it runs on.
#ifndef MVIEW_COMMON_POPCOUNT_H_
#define MVIEW_COMMON_POPCOUNT_H_

#if defined(__x86_64__) && !defined(__POPCNT__)
#define MVIEW_BUILT_WITH_AND_WITHOUT_POPCNT __attribute__((target_clones("popcnt", "default")))
#else
#define MVIEW_BUILT_WITH_AND_WITHOUT_POPCNT
#endif

#endif  // MVIEW_COMMON_POPCOUNT_H_
