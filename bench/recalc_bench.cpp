// placeholder until the recalculation benchmark lands
#include <benchmark/benchmark.h>
