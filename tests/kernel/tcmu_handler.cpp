// A TCM-User handler: serves the SCSI commands the kernel's target stack queues on a
// tcm-user UIO ring through the program's own virtual drive, so that the kernel's sr and
// sg drivers attach to it as to a real MMC drive. Test tool of the kernel-drive harness;
// it runs inside the guest only.
//
//   ps-tcmu-handler [--faults TEXT] [--attention-at-read N]... [--trace FILE] IMAGE
//   ps-tcmu-handler --write-image CUE IMAGE
//
// IMAGE is a CUE sheet or "demo"; TEXT is a fault list as PLATTERSCOOP_VIRTUAL_FAULTS
// takes it. --attention-at-read answers the Nth read command (READ CD, D8h, D4h,
// READ(10)) with UNIT ATTENTION, power on or reset, without reading: the kernel consumes
// a unit attention that lands on its own TEST UNIT READY, so one aimed at the program
// must land on a command only the program sends. --trace writes a line per command:
// milliseconds since start, the command block, the SAM status, sense and bytes read.
// --write-image stores IMAGE as a CUE sheet with one BIN file beside it, which loads in
// no time where synthesising the demo disc under emulation takes seconds.

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

// The kernel's header declares its own struct iovec (the C library has one) and converts
// an integer to an enum in an inline function, which C++ allows only with -fpermissive
// (set for this file).
#define iovec tcmu_iovec
#include <linux/target_core_user.h>
#undef iovec

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "virtual/virtual_drive.h"
#include "virtual/virtual_faults.h"
#include "virtual/virtual_pass_through.h"

namespace {

std::atomic<bool> stopRequested{false};

void onSignal(int) {
    stopRequested = true;
}

std::uint32_t be24(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

std::uint16_t be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The UIO device the target stack made for a tcm-user backstore.
std::string findRing(std::string& sizePath) {
    DIR* dir = opendir("/sys/class/uio");
    if (dir == nullptr) {
        return {};
    }
    std::string found;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.rfind("uio", 0) != 0) {
            continue;
        }
        const std::string base = "/sys/class/uio/" + name;
        if (readText(base + "/name").rfind("tcm-user/", 0) == 0) {
            found = "/dev/" + name;
            sizePath = base + "/maps/map0/size";
            break;
        }
    }
    closedir(dir);
    return found;
}

struct Answer {
    std::uint8_t status = 0;  // SAM status: 0 good, 2 check condition
    std::array<std::uint8_t, 18> sense{};
    std::uint32_t readLength = 0;
};

Answer checkCondition(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
    Answer a;
    a.status = 2;
    a.sense[0] = 0x70;
    a.sense[2] = key;
    a.sense[7] = 10;
    a.sense[12] = asc;
    a.sense[13] = ascq;
    return a;
}

// Data-out commands: the only ones whose iovecs carry data to the drive.
bool dataOut(std::uint8_t op) {
    return op == 0x15 || op == 0x55;
}

// Commands that read sectors, the targets of an injected unit attention.
bool isRead(const std::uint8_t* cdb) {
    switch (cdb[0]) {
        case 0xBE:
            return (cdb[9] & 0xF8) != 0 && be24(cdb + 6) > 0;
        case 0xD8:
        case 0xD4:
            return true;
        case 0x28:
            return be16(cdb + 7) > 0;
        default:
            return false;
    }
}

class Handler {
  public:
    Handler(std::shared_ptr<ps::VirtualDrive> drive, std::vector<long> attentions, std::FILE* trace)
        : drive_(std::move(drive)), attentions_(std::move(attentions)), trace_(trace) {}

    // One command: the data in `data` (in both directions), the answer out.
    Answer execute(const std::uint8_t* cdb, int cdbLength, std::vector<std::uint8_t>& data) {
        const std::uint8_t op = cdb[0];
        if (isRead(cdb)) {
            ++reads_;
            if (std::find(attentions_.begin(), attentions_.end(), reads_) != attentions_.end()) {
                return checkCondition(0x06, 0x29, 0x00);
            }
        }
        // What the drive model leaves to the MMC command set the kernel asks at attach.
        if (op == 0x12 && (cdb[1] & 0x01) != 0) {
            return vitalProductData(cdb[2], be16(cdb + 3), data);
        }
        if (op == 0x46) {
            return configuration(be16(cdb + 7), data);
        }
        if (op == 0x51) {
            return discInformation(be16(cdb + 7), data);
        }
        const ps::ScsiOutcome o = drive_->execute(
            cdb, cdbLength,
            data.empty() ? ps::DataDirection::None
                         : (dataOut(op) ? ps::DataDirection::Out : ps::DataDirection::In),
            data.data(), static_cast<std::uint32_t>(data.size()));
        const std::int64_t wait = o.completeAtMs - clock_.nowMs();
        if (wait > 0) {
            clock_.sleepMs(static_cast<int>(std::min<std::int64_t>(wait, 30000)));
        }
        Answer a;
        if (o.status == ps::scsi_status::kDone) {
            a.readLength = dataOut(op) ? 0 : o.transferred;
        } else if (o.status == ps::scsi_status::kError) {
            a.status = 2;
            std::copy(o.sense.begin(), o.sense.end(), a.sense.begin());
            a.readLength = dataOut(op) ? 0 : o.transferred;
        } else {
            a = checkCondition(0x05, 0x20, 0x00);
        }
        return a;
    }

    void traceLine(const std::uint8_t* cdb, int cdbLength, const Answer& a) {
        if (trace_ == nullptr) {
            return;
        }
        std::fprintf(trace_, "%8lld ", static_cast<long long>(clock_.nowMs() - startMs_));
        for (int i = 0; i < cdbLength; ++i) {
            std::fprintf(trace_, "%02X%s", cdb[i], i + 1 < cdbLength ? " " : "");
        }
        std::fprintf(trace_, " -> %u", a.status);
        if (a.status != 0) {
            std::fprintf(trace_, " %X/%02X/%02X", a.sense[2] & 0x0F, a.sense[12], a.sense[13]);
        }
        std::fprintf(trace_, " %u\n", a.readLength);
        std::fflush(trace_);
    }

  private:
    static Answer deliver(const std::uint8_t* bytes, std::uint32_t size, std::uint32_t allocation,
                          std::vector<std::uint8_t>& data) {
        Answer a;
        a.readLength = std::min({size, allocation, static_cast<std::uint32_t>(data.size())});
        std::copy(bytes, bytes + a.readLength, data.begin());
        return a;
    }

    // Supported pages and the unit serial number.
    static Answer vitalProductData(std::uint8_t page, std::uint32_t allocation,
                                   std::vector<std::uint8_t>& data) {
        if (page == 0x00) {
            const std::uint8_t d[] = {0x05, 0x00, 0x00, 0x02, 0x00, 0x80};
            return deliver(d, sizeof d, allocation, data);
        }
        if (page == 0x80) {
            const std::uint8_t d[] = {0x05, 0x80, 0x00, 0x08, 'P', 'S',
                                      '0',  '0',  '0',  '0',  '0', '1'};
            return deliver(d, sizeof d, allocation, data);
        }
        return checkCondition(0x05, 0x24, 0x00);
    }

    // GET CONFIGURATION: a CD-ROM drive with its profile list and the CD read feature.
    Answer configuration(std::uint32_t allocation, std::vector<std::uint8_t>& data) const {
        const bool disc = drive_->disc() != nullptr;
        std::array<std::uint8_t, 8 + 8 + 12> d{};
        put16(&d[6], disc ? 0x0008 : 0x0000);  // current profile: CD-ROM
        // Profile list: one profile, CD-ROM.
        d[8 + 1] = 0x00;
        d[8 + 2] = 0x03;  // persistent, current
        d[8 + 3] = 4;
        put16(&d[8 + 4], 0x0008);
        d[8 + 6] = disc ? 0x01 : 0x00;
        // CD read feature 001Eh.
        put16(&d[16], 0x001E);
        d[16 + 2] = static_cast<std::uint8_t>(0x08 | (disc ? 0x01 : 0x00));
        d[16 + 3] = 4;
        const std::uint32_t size = static_cast<std::uint32_t>(d.size());
        d[0] = 0;
        d[1] = 0;
        put16(&d[2], size - 4);
        return deliver(d.data(), size, allocation, data);
    }

    // READ DISC INFORMATION of a pressed disc: complete, one session.
    Answer discInformation(std::uint32_t allocation, std::vector<std::uint8_t>& data) const {
        const std::shared_ptr<const ps::DiscImage> disc = drive_->disc();
        if (!disc) {
            return checkCondition(0x02, 0x3A, 0x01);
        }
        std::array<std::uint8_t, 34> d{};
        put16(&d[0], 32);
        d[2] = 0x0E;  // last session complete, disc complete
        d[3] = static_cast<std::uint8_t>(disc->firstTrack());
        d[4] = 1;
        d[5] = static_cast<std::uint8_t>(disc->firstTrack());
        d[6] = static_cast<std::uint8_t>(disc->lastTrack());
        d[7] = 0x20;  // unrestricted use
        d[8] = 0x00;  // CD-DA or CD-ROM
        std::fill(d.begin() + 16, d.begin() + 24, 0xFF);
        return deliver(d.data(), static_cast<std::uint32_t>(d.size()), allocation, data);
    }

    ps::SteadyClock clock_;
    std::int64_t startMs_ = clock_.nowMs();
    std::shared_ptr<ps::VirtualDrive> drive_;
    std::vector<long> attentions_;
    std::FILE* trace_;
    long reads_ = 0;
};

std::string msfText(std::int32_t sector) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", sector / 4500, sector / 75 % 60,
                  sector % 75);
    return text;
}

int writeImage(const std::string& cuePath, const std::string& image) {
    std::string error;
    const std::shared_ptr<const ps::DiscImage> disc = ps::loadDiscImage(image, error);
    if (!disc) {
        std::fprintf(stderr, "ps-tcmu-handler: %s\n", error.c_str());
        return 1;
    }
    const std::string binPath = cuePath.substr(0, cuePath.rfind('.')) + ".bin";
    std::FILE* bin = std::fopen(binPath.c_str(), "wb");
    if (bin == nullptr) {
        std::perror(binPath.c_str());
        return 1;
    }
    std::vector<std::uint8_t> sector(2352);
    bool written = true;
    for (std::int32_t s = 0; s < disc->leadOut() && written; ++s) {
        written = disc->read(std::int64_t{s} * 2352, sector.size(), sector.data()) &&
                  std::fwrite(sector.data(), 1, sector.size(), bin) == sector.size();
    }
    written = std::fclose(bin) == 0 && written;
    std::FILE* cue = std::fopen(cuePath.c_str(), "w");
    if (cue == nullptr || !written) {
        std::perror(cuePath.c_str());
        return 1;
    }
    // The names and codes go along: the kernel's path must carry them as CD-Text and
    // sub-channel data.
    if (!disc->catalogueNumber().empty()) {
        std::fprintf(cue, "CATALOG %s\n", disc->catalogueNumber().c_str());
    }
    if (!disc->artist().empty()) {
        std::fprintf(cue, "PERFORMER \"%s\"\n", disc->artist().c_str());
    }
    if (!disc->album().empty()) {
        std::fprintf(cue, "TITLE \"%s\"\n", disc->album().c_str());
    }
    std::fprintf(cue, "FILE \"%s\" BINARY\n", binPath.substr(binPath.rfind('/') + 1).c_str());
    for (const ps::ImageTrack& t : disc->tracks()) {
        std::fprintf(cue, "  TRACK %02d %s\n", t.number, t.data ? "MODE1/2352" : "AUDIO");
        if (!t.title.empty()) {
            std::fprintf(cue, "    TITLE \"%s\"\n", t.title.c_str());
        }
        if (!t.performer.empty()) {
            std::fprintf(cue, "    PERFORMER \"%s\"\n", t.performer.c_str());
        }
        if (!t.isrc.empty()) {
            std::fprintf(cue, "    ISRC %s\n", t.isrc.c_str());
        }
        if (t.pregap > 0) {
            std::fprintf(cue, "    INDEX 00 %s\n", msfText(t.start - t.pregap).c_str());
        }
        std::fprintf(cue, "    INDEX 01 %s\n", msfText(t.start).c_str());
        for (std::size_t i = 0; i < t.indexes.size(); ++i) {
            std::fprintf(cue, "    INDEX %02zu %s\n", i + 2, msfText(t.indexes[i]).c_str());
        }
    }
    return std::fclose(cue) == 0 ? 0 : 1;
}

int usage() {
    std::fputs(
        "usage: ps-tcmu-handler [--faults TEXT] [--attention-at-read N]... [--trace FILE] "
        "IMAGE\n       ps-tcmu-handler --write-image CUE IMAGE\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string faultText, tracePath, image;
    std::vector<long> attentions;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--faults" && i + 1 < argc) {
            faultText = argv[++i];
        } else if (a == "--attention-at-read" && i + 1 < argc) {
            attentions.push_back(std::strtol(argv[++i], nullptr, 10));
        } else if (a == "--write-image" && i + 2 < argc) {
            return writeImage(argv[i + 1], argv[i + 2]);
        } else if (a == "--trace" && i + 1 < argc) {
            tracePath = argv[++i];
        } else if (image.empty() && a.rfind("--", 0) != 0) {
            image = a;
        } else {
            return usage();
        }
    }
    if (image.empty()) {
        return usage();
    }
    ps::VirtualFaults faults;
    std::string error;
    if (!ps::parseVirtualFaults(faultText, faults, error)) {
        std::fprintf(stderr, "ps-tcmu-handler: %s\n", error.c_str());
        return 2;
    }
    static ps::SteadyClock clock;
    std::shared_ptr<ps::VirtualDrive> drive = ps::makeVirtualDrive(clock, image, faults, error);
    if (!drive) {
        std::fprintf(stderr, "ps-tcmu-handler: %s\n", error.c_str());
        return 1;
    }
    std::FILE* trace = nullptr;
    if (!tracePath.empty()) {
        trace = std::fopen(tracePath.c_str(), "a");
        if (trace == nullptr) {
            std::perror(tracePath.c_str());
            return 1;
        }
    }

    std::string sizePath;
    const std::string node = findRing(sizePath);
    if (node.empty()) {
        std::fputs("ps-tcmu-handler: no tcm-user UIO device\n", stderr);
        return 1;
    }
    const std::size_t mapSize = std::strtoul(readText(sizePath).c_str(), nullptr, 0);
    const int fd = open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || mapSize == 0) {
        std::perror(node.c_str());
        return 1;
    }
    void* map = mmap(nullptr, mapSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }
    auto* base = static_cast<std::uint8_t*>(map);
    auto* mailbox = static_cast<tcmu_mailbox*>(map);
    const bool readLenCapable = (mailbox->flags & TCMU_MAILBOX_FLAG_CAP_READ_LEN) != 0;

    struct sigaction action {};
    action.sa_handler = onSignal;  // no SA_RESTART: a signal ends the blocking read
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    Handler handler(std::move(drive), std::move(attentions), trace);
    std::vector<std::uint8_t> data;
    std::fprintf(stderr, "ps-tcmu-handler: serving %s on %s\n", image.c_str(), node.c_str());
    while (!stopRequested) {
        // Drain the ring before blocking: UIO reports only events after open, so a command
        // queued before this handler started would otherwise wait for ever.
        bool answered = false;
        for (;;) {
            __sync_synchronize();
            const std::uint32_t head = mailbox->cmd_head;
            const std::uint32_t tail = mailbox->cmd_tail;
            if (head == tail) {
                break;
            }
            auto* entry = reinterpret_cast<tcmu_cmd_entry*>(base + mailbox->cmdr_off + tail);
            const std::uint32_t length = tcmu_hdr_get_len(entry->hdr.len_op);
            if (tcmu_hdr_get_op(entry->hdr.len_op) == TCMU_OP_CMD) {
                // The answer shares its union with the request: copy the request first.
                const std::uint8_t* cdbAt = base + entry->req.cdb_off;
                const std::uint8_t op = cdbAt[0];
                // The target stack copies as many bytes as the operation code's group
                // says: the vendor groups arrive as 10 bytes. D8h keeps its count in
                // those, and is handed on in its 12-byte form.
                static constexpr std::array<int, 8> kGroupLength{6, 10, 10, 12, 16, 12, 10, 10};
                const int copied = kGroupLength[op >> 5];
                std::array<std::uint8_t, 16> cdb{};
                std::copy(cdbAt, cdbAt + copied, cdb.begin());
                const int cdbLength = op == 0xD8 ? 12 : copied;
                const std::uint32_t iovCount = entry->req.iov_cnt;
                std::vector<iovec> iov(iovCount);
                std::memcpy(iov.data(),
                            reinterpret_cast<const std::uint8_t*>(entry) +
                                offsetof(tcmu_cmd_entry, req.iov),
                            iovCount * sizeof(iovec));
                std::size_t total = 0;
                for (const iovec& v : iov) {
                    total += v.iov_len;
                }
                data.assign(total, 0);
                if (dataOut(op)) {
                    std::size_t at = 0;
                    for (const iovec& v : iov) {
                        const auto offset = reinterpret_cast<std::uintptr_t>(v.iov_base);
                        std::memcpy(data.data() + at, base + offset, v.iov_len);
                        at += v.iov_len;
                    }
                }
                const Answer a = handler.execute(cdb.data(), cdbLength, data);
                handler.traceLine(cdb.data(), cdbLength, a);
                if (!dataOut(op)) {
                    std::size_t at = 0;
                    for (const iovec& v : iov) {
                        const auto offset = reinterpret_cast<std::uintptr_t>(v.iov_base);
                        const std::size_t n = std::min<std::size_t>(
                            v.iov_len, a.readLength > at ? a.readLength - at : 0);
                        std::memcpy(base + offset, data.data() + at, n);
                        at += v.iov_len;
                    }
                }
                entry->rsp.scsi_status = a.status;
                std::memset(entry->rsp.sense_buffer, 0, TCMU_SENSE_BUFFERSIZE);
                if (a.status != 0) {
                    std::memcpy(entry->rsp.sense_buffer, a.sense.data(), a.sense.size());
                }
                if (readLenCapable && !dataOut(op)) {
                    entry->hdr.uflags |= TCMU_UFLAG_READ_LEN;
                    entry->rsp.read_len = a.readLength;
                }
            }
            __sync_synchronize();
            mailbox->cmd_tail = (tail + length) % mailbox->cmdr_size;
            answered = true;
        }
        if (answered) {
            const std::uint32_t one = 1;
            if (write(fd, &one, sizeof one) < 0) {
                std::perror("write");
            }
        }
        std::uint32_t events = 0;
        if (read(fd, &events, sizeof events) < 0 && errno != EINTR) {
            std::perror("read");
            break;
        }
    }
    munmap(map, mapSize);
    close(fd);
    if (trace != nullptr) {
        std::fclose(trace);
    }
    return 0;
}
