/*
 * Parses the comma-separated fault list into a VirtualFaults. Each entry is trimmed of spaces,
 * split at its first "=" into key and value, and matched against the known keys; flag keys match
 * only when written without a value. Entries are applied to a copy of the caller's faults, and the
 * copy is written back only after every entry has parsed, so any failure leaves the caller's value
 * as it was. The error text quotes the trimmed entry. Numbers must fill their whole text and lie
 * within the bounds each key sets.
 */
#include "virtual/virtual_faults.h"

#include <charconv>
#include <cstdlib>

namespace ps {
namespace {

// Accepts only text that is a whole decimal integer: from_chars takes no leading spaces or "+",
// and the end check rejects trailing characters, so "", " 5", "+5" and "12x" all fail.
bool parseInt(const std::string& text, long long& value) {
    if (text.empty()) {
        return false;
    }
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// Sector numbers must lie in 0..0x7FFFFFFF so they fit a non-negative int32; "-3" fails.
bool parseSector(const std::string& text, std::int32_t& sector) {
    long long v = 0;
    if (!parseInt(text, v) || v < 0 || v > 0x7FFFFFFF) {
        return false;
    }
    sector = static_cast<std::int32_t>(v);
    return true;
}

// "FIRST-LAST/N", "FIRST-LAST" or "SECTOR", with "/N" for the first N reads only.
bool parseSectorFault(std::string range, SectorErrorFault& fault) {
    // The "/N" part is cut off first and the rest is parsed as a range. For example, "100-120/2"
    // gives first 100, last 120 and failCount 2. Without a slash, failCount keeps its default of
    // -1, meaning always.
    bool ok = true;
    const std::size_t slash = range.find('/');
    if (slash != std::string::npos) {
        long long n = 0;
        ok = parseInt(range.substr(slash + 1), n) && n > 0 && n < 1000000;
        fault.failCount = static_cast<int>(n);
        range = range.substr(0, slash);
    }
    const std::size_t dash = range.find('-');
    // With a dash both ends must parse and first must not exceed last, so "120-100" fails. A
    // leading dash leaves an empty first part, so "-5" fails too.
    if (ok && dash != std::string::npos) {
        return parseSector(range.substr(0, dash), fault.first) &&
               parseSector(range.substr(dash + 1), fault.last) && fault.first <= fault.last;
    }
    if (!ok || !parseSector(range, fault.first)) {
        return false;
    }
    // A single sector is a one-sector range: "50" gives first = last = 50.
    fault.last = fault.first;
    return true;
}

bool parseDouble(const std::string& text, double& value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // strtod must consume the whole text. The >= 0 test rejects negative speeds, and it also
    // rejects NaN, because NaN compares false.
    return end == text.c_str() + text.size() && value >= 0.0;
}

}  // namespace

bool parseVirtualFaults(const std::string& text, VirtualFaults& faults, std::string& error) {
    // Vector faults (errors, c2Errors, sectors, opcodes) are appended to those the caller already
    // had; they do not replace them.
    VirtualFaults parsed = faults;
    std::size_t pos = 0;
    // The <= bound lets the part after the last comma be visited. Empty text, doubled commas and a
    // trailing comma produce empty entries, which are skipped.
    while (pos <= text.size()) {
        std::size_t comma = text.find(',', pos);
        if (comma == std::string::npos) {
            comma = text.size();
        }
        std::string entry = text.substr(pos, comma - pos);
        pos = comma + 1;
        while (!entry.empty() && entry.front() == ' ') {
            entry.erase(entry.begin());
        }
        while (!entry.empty() && entry.back() == ' ') {
            entry.pop_back();
        }
        if (entry.empty()) {
            continue;
        }
        // Only the first "=" splits the entry, so a value may itself contain "=". An entry with no
        // "=" has hasValue false and an empty value.
        const std::size_t eq = entry.find('=');
        const std::string key = entry.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : entry.substr(eq + 1);
        const bool hasValue = eq != std::string::npos;
        long long n = 0;
        bool ok = true;
        if (key == "seed") {
            ok = hasValue && parseInt(value, n) && n >= 0 && n <= 0xFFFFFFFFLL;
            parsed.seed = static_cast<std::uint32_t>(n);
        } else if (key == "jitter") {
            ok = hasValue && parseInt(value, n) && n >= 0 && n <= 100000;
            parsed.jitterFrames = static_cast<int>(n);
        } else if (key == "swap" && !hasValue) {
            parsed.swapBytes = true;
        } else if (key == "error") {
            SectorErrorFault fault;
            ok = hasValue && parseSectorFault(value, fault);
            // The fault is appended even when it failed to parse. The error return that follows
            // discards the whole copy, so the caller never sees it.
            parsed.errors.push_back(fault);
        } else if (key == "c2") {
            // "c2" alone: a drive with C2 pointers and a clean disc.
            parsed.c2Pointers = true;
            // "c2=RANGE" both turns on the pointers and adds one damaged range.
            if (hasValue) {
                SectorErrorFault fault;
                ok = parseSectorFault(value, fault);
                parsed.c2Errors.push_back(fault);
            }
        } else if (key == "speed") {
            ok = hasValue && parseDouble(value, parsed.speed);
        } else if (key == "slow") {
            ok = hasValue && parseInt(value, n) && n >= 0 && n <= 600000;
            parsed.slowMs = static_cast<int>(n);
        } else if (key == "timeout" || key == "short") {
            std::int32_t sector = 0;
            ok = hasValue && parseSector(value, sector);
            (key == "timeout" ? parsed.timeoutSectors : parsed.shortSectors).push_back(sector);
        } else if (key == "nodisc" && !hasValue) {
            parsed.noDisc = true;
        } else if (key == "tray") {
            // "tray" alone has an empty value and fails; only "open" and "closed" are accepted.
            ok = value == "open" || value == "closed";
            parsed.trayOpen = value == "open";
        } else if (key == "vendor") {
            // The identification strings must not be empty, because an empty one means the drive's
            // own name.
            parsed.vendor = value;
            ok = hasValue && !value.empty();
        } else if (key == "product") {
            parsed.product = value;
            ok = hasValue && !value.empty();
        } else if (key == "revision") {
            parsed.revision = value;
            ok = hasValue && !value.empty();
        } else if (key == "scsi" && !hasValue) {
            parsed.scsi = true;
        } else if (key == "eperm") {
            // Hexadecimal operation codes separated by "/", e.g. "eperm=01/A5/D8".
            ok = hasValue;
            std::size_t at = 0;
            // Each "/"-separated code must be one or two hex digits. "01//D8" fails on its empty
            // code, and so does a trailing slash, because the loop still visits the empty text
            // after it.
            while (ok && at <= value.size()) {
                std::size_t slash = value.find('/', at);
                if (slash == std::string::npos) {
                    slash = value.size();
                }
                const std::string code = value.substr(at, slash - at);
                unsigned op = 0;
                const auto [ptr, ec] =
                    std::from_chars(code.data(), code.data() + code.size(), op, 16);
                ok = !code.empty() && code.size() <= 2 && ec == std::errc() &&
                     ptr == code.data() + code.size();
                parsed.refusedOpcodes.push_back(static_cast<std::uint8_t>(op));
                at = slash + 1;
            }
        } else if (key == "readoffset") {
            // Offsets are written signed, "+667" as often as "667".
            const std::string digits =
                value.size() > 1 && value[0] == '+' && value[1] != '-' ? value.substr(1) : value;
            // A single leading "+" is stripped because from_chars rejects it. "+-5" keeps its "+"
            // and fails, and "+" alone is too short to strip and fails as well.
            ok = hasValue && parseInt(digits, n) && n >= -100000 && n <= 100000;
            parsed.readOffset = static_cast<int>(n);
        } else if (key == "obsoletespeeds" && !hasValue) {
            parsed.obsoleteSpeeds = true;
        } else if (key == "neighbourisrc" && !hasValue) {
            parsed.neighbourIsrc = true;
        } else if (key == "ansi2" && !hasValue) {
            parsed.ansi2 = true;
        } else if (key == "locked" && !hasValue) {
            parsed.doorLocked = true;
        } else if (key == "unitattention" && !hasValue) {
            parsed.unitAttention = true;
        } else if (key == "becomingready") {
            ok = hasValue && parseInt(value, n) && n >= 0 && n <= 600000;
            parsed.becomingReadyMs = static_cast<int>(n);
        } else if (key == "reset") {
            // The count must be positive. The default of 0, meaning never, cannot be written here.
            ok = hasValue && parseInt(value, n) && n > 0 && n <= 1000000;
            parsed.resetAfterReads = static_cast<int>(n);
        } else {
            // An unknown key stops parsing at once, leaving the remaining entries unread.
            error = "unknown virtual drive fault \"" + entry + "\"";
            return false;
        }
        if (!ok) {
            error = "bad value in virtual drive fault \"" + entry + "\"";
            return false;
        }
    }
    // The caller's faults are replaced only here, once every entry has parsed.
    faults = std::move(parsed);
    return true;
}

}  // namespace ps
