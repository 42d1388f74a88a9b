/*
 * Reads CPU time and peak memory from getrusage.
 */
#include "support/process_usage.h"

namespace ps::bench {

double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    // Seconds and microseconds are summed apart, then joined.
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double PeakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace ps::bench
