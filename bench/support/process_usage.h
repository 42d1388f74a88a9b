// What the benchmarks read of the process's resource usage.
#pragma once

#include <sys/resource.h>

namespace ps::bench {

// User and system CPU seconds of the process (RUSAGE_SELF) or of its waited-for children
// (RUSAGE_CHILDREN).
double CpuSeconds(int who = RUSAGE_SELF);

// The process's peak resident set so far, in MB.
double PeakRssMb();

}  // namespace ps::bench
