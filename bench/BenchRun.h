#pragma once
// Runs the benchmarks the command line picks, as Google Benchmark's own main
// does, but ends with a status that tells whether every check held: a
// benchmark whose result was wrong (SkipWithError) makes it 1, as does an
// argument nobody knows.

namespace levyra_bench {

int RunBenchmarks(int* argc, char** argv);

}  // namespace levyra_bench
