#pragma once

namespace ps {

// The local date and time of the wall clock as days since 30 December 1899, the time of
// day in the fraction. It follows the clock as the user sees it, so it jumps at the
// changes of daylight-saving time; schedules compare with it on every pass.
class WallClock {
  public:
    virtual ~WallClock() = default;
    virtual double nowLocalDays() = 0;
};

}  // namespace ps
