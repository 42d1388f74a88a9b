#pragma once

#include "platform/wall_clock.h"

namespace ps {

// The system clock in the local time zone (localtime_r).
class LocalWallClock final : public WallClock {
  public:
    double nowLocalDays() override;
};

}  // namespace ps
