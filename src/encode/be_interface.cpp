/*
 * Converts between BeConfig/BeVersion and the byte records exchanged with the libraries. Fields
 * are written and read at fixed offsets as little-endian integers, one byte at a time, so the
 * layout depends neither on the host's byte order nor on struct padding.
 */
#include "encode/be_interface.h"

namespace ps {
namespace {

// Writes the low `size` bytes of value, least significant first: bitrate 192 at offset 9 with size
// 2 gives the bytes 0xC0, 0x00.
void Put(BeConfigRecord& record, std::size_t offset, std::uint32_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        record[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t Get(const std::uint8_t* record, std::size_t offset, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        value |= static_cast<std::uint32_t>(record[offset + i]) << (8 * i);
    }
    return value;
}

}  // namespace

// The offsets follow each other without gaps; original ends at 23 + 4 = 27, the record size.
BeConfigRecord PackBeConfig(const BeConfig& config) {
    BeConfigRecord record{};
    Put(record, 0, config.kind, 4);
    Put(record, 4, config.sampleRate, 4);
    Put(record, 8, config.mode, 1);
    Put(record, 9, config.bitrate, 2);
    Put(record, 11, config.privateFlag, 4);
    Put(record, 15, config.crcField, 4);
    Put(record, 19, config.copyright, 4);
    Put(record, 23, config.original, 4);
    return record;
}

BeConfig UnpackBeConfig(const std::uint8_t* record) {
    BeConfig config;
    config.kind = Get(record, 0, 4);
    config.sampleRate = Get(record, 4, 4);
    config.mode = static_cast<std::uint8_t>(Get(record, 8, 1));
    config.bitrate = static_cast<std::uint16_t>(Get(record, 9, 2));
    config.privateFlag = Get(record, 11, 4);
    config.crcField = Get(record, 15, 4);
    config.copyright = Get(record, 19, 4);
    config.original = Get(record, 23, 4);
    return config;
}

// The single-byte fields are read directly; only the year spans two bytes.
BeVersion UnpackBeVersion(const std::uint8_t* record) {
    BeVersion version;
    version.dllMajor = record[0];
    version.dllMinor = record[1];
    version.engineMajor = record[2];
    version.engineMinor = record[3];
    version.day = record[4];
    version.month = record[5];
    version.year = Get(record, 6, 2);
    return version;
}

}  // namespace ps
