// What a drive answers, taken apart by discovery and the command set: INQUIRY, READ TOC,
// the capabilities page, the sub-channel position and the read-mode set-up's mode
// senses. The input is cut into answers: a length byte, then that many bytes, in the
// order the commands are sent.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "cdaccess/aspi_transport.h"
#include "cdaccess/disc_table.h"
#include "cdaccess/drive_types.h"
#include "cdaccess/scsi_drive.h"
#include "support/fake_clock.h"
#include "support/recording_pass_through.h"

namespace {

class Answers {
  public:
    Answers(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::vector<std::uint8_t> next() {
        if (position_ >= size_) {
            return {};
        }
        const std::size_t declared = data_[position_] * 4u;
        ++position_;
        const std::size_t length = std::min(declared, size_ - position_);
        std::vector<std::uint8_t> answer(data_ + position_, data_ + position_ + length);
        position_ += length;
        return answer;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ps;
    Answers answers(data, size);
    test::FakeClock clock;
    test::RecordingPassThrough target(clock);
    target.addDevice({0, 1, 0}, {5, answers.next(), "/dev/sg1"});
    target.answer = [&answers](const test::RecordedCommand& command) {
        test::ScriptedAnswer reply;
        reply.data = answers.next();
        reply.data.resize(std::min<std::size_t>(reply.data.size(), command.length));
        if (reply.data.empty() && command.direction == DataDirection::In) {
            reply.status = scsi_status::kError;
        }
        return reply;
    };
    AspiTransport transport(target, clock);
    if (transport.discoverDrives() == 0) {
        return 0;
    }
    transport.selectDrive(0);
    const int typeIndex = size > 0 ? data[size - 1] % drive_type::kCount : 0;
    transport.selectDriveType(typeIndex);
    ScsiDrive drive(transport);
    DiscTable table;
    (void)drive.readToc(table, TocReadOptions{});
    int current = 0;
    int maximum = 0;
    (void)drive.readCapabilitySpeeds(current, maximum);
    (void)drive.headPosition();
    drive.prepareReadMode(0);
    if (drive.readModeSet()) {
        drive.restoreReadMode();
    }
    return 0;
}
