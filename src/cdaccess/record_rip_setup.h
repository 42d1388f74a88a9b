#pragma once

#include "audio/rip_processor.h"
#include "cdaccess/backend_types.h"

namespace ps {

// The rip block processing's set-up for a grab's request, the same for every way of
// reading: the range after the skipped sectors, the silence to keep at each end and the
// checksum switch. `write`: the samples go into temp.wav (off for a read-only pass and
// while encoding directly). The caller adds what only its way of reading knows.
RipSetup RipSetupForRequest(const RecordRequest& request, bool write);

}  // namespace ps
