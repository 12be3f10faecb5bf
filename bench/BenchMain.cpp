// The main of every benchmark but the start-up one, which needs a Qt
// application around its runs.

#include "BenchRun.h"

int main(int argc, char** argv) { return levyra_bench::RunBenchmarks(&argc, argv); }
