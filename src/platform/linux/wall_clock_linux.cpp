/*
 * Gives the current local time as days since 30 December 1899, with the time of day as the
 * fraction, built from gettimeofday and localtime_r.
 */
#include "platform/linux/wall_clock_linux.h"

#include <sys/time.h>
#include <time.h>

namespace ps {

namespace {

// Days from 1970-01-01 to a civil date.
long daysFromCivil(long y, long m, long d) {
    // The year is counted from March so leap days fall at its end, and each 400-year era has
    // 146097 days. For 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and 584388 +
    // 135080 - 719468 = 0.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace

double LocalWallClock::nowLocalDays() {
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    const time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    const long days = daysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) -
                      daysFromCivil(1899, 12, 30);
    const double secondOfDay =
        local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + now.tv_usec / 1e6;
    // Noon on 31 December 1899 gives 1 + 0.5 = 1.5.
    return static_cast<double>(days) + secondOfDay / 86400.0;
}

}  // namespace ps
