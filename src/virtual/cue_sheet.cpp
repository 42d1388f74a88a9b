/*
 * Turns CUE sheet text into a DiscImage in two passes. The first pass reads the sheet line by
 * line, splits each line with words() and checks each command, collecting CueFile entries (opened
 * with openFile and sized directly or through waveData) and CueTrack entries. The second pass
 * walks the files in order and lays their sectors end to end on the disc with a running cursor,
 * inserting silent pregaps, postgaps and session gaps between file segments and recording each
 * track's start, pregap and later indexes. Errors from either pass go through fail(), which names
 * a sheet line and returns nullptr.
 */
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "text/utf8.h"
#include "virtual/disc_image.h"

namespace ps {
namespace {

// One TRACK of the sheet as read, before it is placed on the disc; times are sectors counted from
// the start of a file, and -1 in index0 or index1 means the sheet gave no such INDEX.
struct CueTrack {
    int number = 0;
    bool data = false;
    // Sheet line of the TRACK command, so errors found in the second pass still name that line.
    int line = 0;
    // Index into the files vector; set to the last FILE at TRACK and set again at INDEX 01, so a
    // track whose INDEX 00 lies in one file and INDEX 01 in the next belongs to the later file.
    std::size_t file = 0;
    std::int32_t sessionGap = 0;  // lead-out and lead-in before a new session
    std::int32_t pregap = 0;      // PREGAP: silence that no file holds
    std::int32_t postgap = 0;     // POSTGAP: silence after the track
    std::int32_t index0 = -1;     // sectors from the start of file `index0File`
    std::size_t index0File = 0;   // a pregap may end the previous file (gaps appended)
    std::int32_t index1 = -1;
    std::vector<std::int32_t> laterIndexes;  // INDEX 02.. from the file's start
    // Q control bits from FLAGS, OR-ed together over all flags given.
    std::uint8_t control = 0;
    std::string title;
    std::string performer;
    std::string songwriter;
    std::string isrc;
};

// A FILE the sheet names, kept open so the image's segments can read from it.
struct CueFile {
    std::string name;
    std::shared_ptr<std::FILE> handle;
    std::int64_t offset = 0;  // where the sectors begin (after a wave header)
    // Bytes of sector data: the whole file for BINARY, or the data chunk clipped to the file's end
    // for WAVE.
    std::int64_t bytes = 0;
    // bytes rounded up to whole 2352-byte sectors.
    std::int64_t sectors = 0;
};

// Reads four bytes as a little-endian unsigned 32-bit value; the last byte is widened first so
// shifting it by 24 stays in unsigned range.
std::uint32_t le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}

// Finds the PCM data of a wave file; only the CD format can stand for disc sectors.
bool waveData(std::FILE* f, std::int64_t& offset, std::int64_t& bytes, std::string& why) {
    unsigned char riff[12];
    // The first twelve bytes must hold the RIFF tag and, at byte 8, the WAVE tag; the size field
    // between them is not used.
    if (std::fseek(f, 0, SEEK_SET) != 0 || std::fread(riff, 1, 12, f) != 12 ||
        std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
        why = "is not a wave file";
        return false;
    }
    bool format = false;
    // at is the file position of the current chunk header (eight bytes: tag, then little-endian
    // size); chunks begin after the twelve-byte header.
    std::int64_t at = 12;
    unsigned char chunk[8];
    while (std::fseek(f, static_cast<long>(at), SEEK_SET) == 0 && std::fread(chunk, 1, 8, f) == 8) {
        const std::uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char fmt[16];
            if (size < 16 || std::fread(fmt, 1, 16, f) != 16) {
                break;
            }
            // Format tag, channel count, sample rate and bits per sample sit at byte offsets 0, 2,
            // 4 and 14. Only tag 1 with 2 channels, 44100 Hz and 16 bits passes, since only then
            // do 2352 bytes make one sector of 588 stereo frames.
            const unsigned tag = fmt[0] | (fmt[1] << 8);
            const unsigned channels = fmt[2] | (fmt[3] << 8);
            const std::uint32_t rate = le32(fmt + 4);
            const unsigned bits = fmt[14] | (fmt[15] << 8);
            if (tag != 1 || channels != 2 || rate != 44100 || bits != 16) {
                why = "is not 16-bit stereo 44100 Hz PCM";
                return false;
            }
            format = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // A data chunk before any fmt chunk cannot be checked, so the search stops and fails.
            if (!format) {
                break;
            }
            offset = at + 8;
            const std::int64_t end = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
            if (end < offset) {
                why = "cannot be read";
                return false;
            }
            // The declared size is clipped to what the file holds, so a truncated file still gives
            // the bytes it has.
            bytes = std::min<std::int64_t>(size, end - offset);
            return true;
        }
        // Chunks are padded to even length: a 7-byte chunk at 12 moves the search to 12 + 8 + 7 +
        // 1 = 28.
        at += 8 + size + (size & 1);
    }
    why = "has no readable wave data";
    return false;
}

// Lead-out (6750) and lead-in (4500) sectors between two sessions; with the usual
// 150-sector pregap this is the 11400-sector gap before the data area of an enhanced disc.
constexpr std::int32_t kSessionGap = 11250;

// Upper-cases ASCII letters so commands, types and flags match in any case.
std::string upper(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return s;
}

// Splits a line into words; a double-quoted word keeps its blanks.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
        }
        if (i >= line.size()) {
            break;
        }
        std::string w;
        if (line[i] == '"') {
            ++i;
            // An opening quote with no closing one takes the rest of the line; the ++i after the
            // loop then steps past the closing quote or past the end, which ends the outer loop.
            while (i < line.size() && line[i] != '"') {
                w += line[i++];
            }
            ++i;
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) {
                w += line[i++];
            }
        }
        // An empty quoted word is still pushed, so word positions stay as written.
        out.push_back(w);
    }
    return out;
}

// Reads mm:ss:ff into sectors at 75 per second; minutes are unbounded, seconds 0..59, frames
// 0..74, and nothing may follow. For example 01:02:03 gives 1 × 4500 + 2 × 75 + 3 = 4653.
bool parseTime(const std::string& text, std::int32_t& sectors) {
    int m = 0;
    int s = 0;
    int f = 0;
    char c1 = 0;
    char c2 = 0;
    std::istringstream in(text);
    if (!(in >> m >> c1 >> s >> c2 >> f) || c1 != ':' || c2 != ':' || m < 0 || s < 0 || s > 59 ||
        f < 0 || f > 74) {
        return false;
    }
    std::string rest;
    if (in >> rest) {
        return false;
    }
    sectors = m * 4500 + s * 75 + f;
    return true;
}

// Tries candidate paths in order and returns the first regular file that opens, or nullptr.
// Backslashes become slashes; a name starting with a slash is used as it is, any other is joined
// to folder, and a name with a folder part is also tried by its last component inside folder. The
// returned pointer closes the file when its last owner goes.
std::shared_ptr<std::FILE> openFile(const std::string& folder, const std::string& name) {
    std::vector<std::string> candidates;
    std::string unixName = name;
    for (char& c : unixName) {
        if (c == '\\') {
            c = '/';
        }
    }
    if (!unixName.empty() && unixName.front() == '/') {
        candidates.push_back(unixName);
    } else {
        candidates.push_back(folder.empty() ? unixName : folder + "/" + unixName);
    }
    // Sheets written elsewhere often carry a foreign folder; the file usually lies beside.
    const std::size_t slash = unixName.rfind('/');
    if (slash != std::string::npos) {
        const std::string base = unixName.substr(slash + 1);
        candidates.push_back(folder.empty() ? base : folder + "/" + base);
    }
    for (const std::string& path : candidates) {
        // A folder opens for reading too, but its size is no size of audio.
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) {
            continue;
        }
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            return std::shared_ptr<std::FILE>(f, [](std::FILE* p) { std::fclose(p); });
        }
    }
    return nullptr;
}

}  // namespace

std::shared_ptr<DiscImage> parseCueSheet(const std::string& text, const std::string& folder,
                                         std::string& error) {
    std::vector<CueFile> files;
    std::vector<CueTrack> tracks;
    std::string artist;
    std::string album;
    std::string songwriter;
    std::string catalogue;
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    // nextSession holds the number from the last REM SESSION, and session the highest number a
    // TRACK has been placed in; a TRACK seen while nextSession is above session opens a new
    // session.
    int nextSession = 1;
    int session = 1;
    // fail stores the message with the current lineNo and yields nullptr, so each error exit is
    // one return; the second pass sets lineNo to a track's line before calling it.
    auto fail = [&](const std::string& why) {
        error = "CUE sheet line " + std::to_string(lineNo) + ": " + why;
        return nullptr;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        // A three-byte prefix on the first line is removed before splitting, so the first command
        // is still recognised.
        if (lineNo == 1 && line.size() >= 3 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            line.erase(0, 3);
        }
        const std::vector<std::string> w = words(line);
        if (w.empty()) {
            continue;
        }
        const std::string key = upper(w[0]);
        // REM SESSION n is the only REM that matters; other REM lines and CDTEXTFILE are skipped.
        if (key == "REM" && w.size() > 2 && upper(w[1]) == "SESSION") {
            try {
                nextSession = std::stoi(w[2]);
            } catch (...) {
                return fail("bad session number \"" + w[2] + "\"");
            }
            continue;
        }
        if (key == "REM" || key == "CDTEXTFILE") {
            continue;
        }
        if (key == "CATALOG") {
            // A missing argument gives an empty string, which fails the thirteen-digit check.
            const std::string digits = w.size() > 1 ? w[1] : "";
            if (digits.size() != 13 || !std::all_of(digits.begin(), digits.end(),
                                                    [](char c) { return c >= '0' && c <= '9'; })) {
                return fail("CATALOG needs thirteen digits");
            }
            catalogue = digits;
            continue;
        }
        if (key == "ISRC" || key == "FLAGS") {
            // ISRC and FLAGS apply to the most recent TRACK.
            if (tracks.empty()) {
                return fail(key + " outside a TRACK");
            }
            if (key == "ISRC") {
                // Upper-cased before the check, so lower-case letters are accepted and stored in
                // upper case.
                const std::string code = w.size() > 1 ? upper(w[1]) : "";
                if (code.size() != 12 || !std::all_of(code.begin(), code.end(), [](char c) {
                        return std::isdigit(static_cast<unsigned char>(c)) ||
                               (c >= 'A' && c <= 'Z');
                    })) {
                    return fail("ISRC needs twelve letters and digits");
                }
                tracks.back().isrc = code;
            } else {
                for (std::size_t i = 1; i < w.size(); ++i) {
                    const std::string flag = upper(w[i]);
                    // Unknown flags add nothing, so FLAGS inside a track never fails; FLAGS DCP
                    // PRE gives 0x03.
                    tracks.back().control |= flag == "PRE"   ? 0x01
                                             : flag == "DCP" ? 0x02
                                             : flag == "4CH" ? 0x08
                                                             : 0x00;
                }
            }
            continue;
        }
        if (key == "FILE") {
            if (w.size() < 2) {
                return fail("FILE needs a file name");
            }
            // A missing type is taken as BINARY.
            const std::string type = w.size() > 2 ? upper(w[2]) : "BINARY";
            if (type != "BINARY" && type != "WAVE") {
                return fail("file type " + type + " is not supported (BINARY and WAVE are)");
            }
            CueFile f;
            f.name = w[1];
            // The handle is shared with every segment later made from this file, so it stays open
            // while any segment holds it.
            f.handle = openFile(folder, w[1]);
            if (!f.handle) {
                return fail("cannot open the file \"" + w[1] + "\"");
            }
            std::int64_t bytes = 0;
            if (type == "WAVE") {
                std::string why;
                if (!waveData(f.handle.get(), f.offset, bytes, why)) {
                    return fail("the file \"" + w[1] + "\" " + why);
                }
            } else {
                bytes =
                    std::fseek(f.handle.get(), 0, SEEK_END) == 0 ? std::ftell(f.handle.get()) : -1;
                if (bytes < 0) {
                    return fail("the file \"" + w[1] + "\" cannot be read");
                }
            }
            // A partial last sector is kept, padded with silence.
            f.sectors = (bytes + kImageSectorBytes - 1) / kImageSectorBytes;
            f.bytes = bytes;
            files.push_back(std::move(f));
        } else if (key == "TRACK") {
            if (files.empty()) {
                return fail("TRACK before any FILE");
            }
            if (w.size() < 3) {
                return fail("TRACK needs a number and a type");
            }
            CueTrack t;
            t.line = lineNo;
            // A later session begins after the lead-out and lead-in between the two.
            if (nextSession > session && !tracks.empty()) {
                t.sessionGap = kSessionGap;
            }
            session = std::max(session, nextSession);
            // Provisional; INDEX 01 sets it again.
            t.file = files.size() - 1;
            try {
                t.number = std::stoi(w[1]);
            } catch (...) {
                // An unreadable number becomes 0 and fails the range check below.
                t.number = 0;
            }
            const int previous = tracks.empty() ? 0 : tracks.back().number;
            // Numbers must rise strictly but may skip, e.g. 1, 2, 5.
            if (t.number < 1 || t.number > 99 || t.number <= previous) {
                return fail("track number " + w[1] + " is not in 1..99 above the previous one");
            }
            const std::string type = upper(w[2]);
            if (type == "AUDIO") {
                t.data = false;
            } else if (type == "MODE1/2352" || type == "MODE2/2352") {
                t.data = true;
            } else {
                return fail("track type " + w[2] +
                            " is not supported (AUDIO, MODE1/2352 and MODE2/2352 are)");
            }
            tracks.push_back(t);
        } else if (key == "INDEX" || key == "PREGAP" || key == "POSTGAP") {
            if (tracks.empty()) {
                return fail(key + " outside a TRACK");
            }
            CueTrack& t = tracks.back();
            const std::string& timeText =
                key == "INDEX" ? (w.size() > 2 ? w[2] : "") : (w.size() > 1 ? w[1] : "");
            std::int32_t at = 0;
            if (!parseTime(timeText, at)) {
                return fail("bad time \"" + timeText + "\" (mm:ss:ff expected)");
            }
            if (key == "PREGAP") {
                t.pregap = at;
            } else if (key == "POSTGAP") {
                t.postgap = at;
            } else {
                int index = -1;
                try {
                    // An unreadable number leaves -1 and fails the range check.
                    index = std::stoi(w[1]);
                } catch (...) {
                }
                if (index < 0 || index > 99) {
                    return fail("bad index number \"" + w[1] + "\"");
                }
                if (index == 0) {
                    t.index0 = at;
                    // The file is remembered because INDEX 01 may come after a new FILE line.
                    t.index0File = files.size() - 1;
                } else if (index == 1) {
                    // The track's file is where INDEX 01 lies.
                    t.file = files.size() - 1;
                    // The order check applies only when both indexes lie in the same file; across
                    // files any times pass here.
                    if (t.index0 >= 0 && t.index0File == t.file && at < t.index0) {
                        return fail("INDEX 01 lies before INDEX 00");
                    }
                    t.index1 = at;
                } else {
                    // INDEX 02 and later need an INDEX 01 and must each lie strictly after the one
                    // before; they are kept as times in the file of INDEX 01.
                    if (t.index1 < 0 ||
                        at <= std::max(t.index1,
                                       t.laterIndexes.empty() ? t.index1 : t.laterIndexes.back())) {
                        return fail("INDEX " + w[1] + " does not follow the index before it");
                    }
                    t.laterIndexes.push_back(at);
                }
            }
        } else if (key == "TITLE" || key == "PERFORMER" || key == "SONGWRITER") {
            // Names are UTF-8; a sheet written in ISO-8859-1 (as older rippers do) is
            // read as that.
            const std::string value = w.size() > 1 ? utf8OrLatin1(w[1]) : "";
            // Before any TRACK the disc field is set, after one the current track's field.
            const int which = key == "TITLE" ? 0 : key == "PERFORMER" ? 1 : 2;
            std::string* disc[] = {&album, &artist, &songwriter};
            std::string* track[] = {nullptr, nullptr, nullptr};
            if (!tracks.empty()) {
                track[0] = &tracks.back().title;
                track[1] = &tracks.back().performer;
                track[2] = &tracks.back().songwriter;
            }
            *(tracks.empty() ? disc[which] : track[which]) = value;
        } else {
            return fail("unknown command " + w[0]);
        }
    }
    if (tracks.empty()) {
        error = "the CUE sheet has no tracks";
        return nullptr;
    }
    auto image = std::make_shared<DiscImage>();
    image->setTitles(artist, album);
    image->setSongwriter(songwriter);
    image->setCatalogueNumber(catalogue);
    // Every error from here on is raised after lineNo is pointed at the offending track's line.
    std::int64_t cursor = 0;  // disc sector where the next file content goes
    for (std::size_t fi = 0; fi < files.size(); ++fi) {
        const CueFile& f = files[fi];
        // filePos is the file sector up to which content is mapped; mapUpTo(fileEnd) maps file
        // sectors [filePos, fileEnd) to disc sectors from cursor on and advances both. With
        // filePos 0, fileEnd 10 and a 20000-byte file, bytes 0..20000 go at cursor × 2352 (clipped
        // to f.bytes) and cursor grows by 10.
        std::int64_t filePos = 0;
        auto mapUpTo = [&](std::int64_t fileEnd) {
            if (fileEnd > filePos) {
                const std::int64_t from = filePos * kImageSectorBytes;
                const std::int64_t to = std::min(fileEnd * kImageSectorBytes, f.bytes);
                image->addFile(cursor * kImageSectorBytes, to - from, f.handle, f.offset + from);
                cursor += fileEnd - filePos;
                filePos = fileEnd;
            }
        };
        // Tracks are visited in sheet order, so within one file they come by rising track number.
        for (CueTrack& t : tracks) {
            if (t.file != fi) {
                continue;
            }
            lineNo = t.line;
            if (t.index1 < 0) {
                return fail("track " + std::to_string(t.number) + " has no INDEX 01");
            }
            const bool index0Here = t.index0 >= 0 && t.index0File == fi;
            // A track's INDEX 01, or its INDEX 00 in this file, must not lie in content already
            // mapped for an earlier track or postgap.
            if (t.index1 < filePos || (index0Here && t.index0 < filePos)) {
                return fail("track " + std::to_string(t.number) +
                            " begins before the previous track in its file");
            }
            if (t.index1 > f.sectors) {
                return fail("track " + std::to_string(t.number) + " begins past the end of \"" +
                            f.name + "\"");
            }
            // Maps everything before INDEX 01, including this track's INDEX 00 sectors in this
            // file, so those play as its pregap.
            mapUpTo(t.index1);
            // A data track opening a new session has its pregap even when the sheet leaves
            // it out.
            const std::int32_t pregap =
                t.sessionGap > 0 && t.pregap == 0 && t.index0 < 0 ? 150 : t.pregap;
            // Both gaps are silence held by no file: the cursor moves on without adding a segment,
            // so those sectors read as zeros.
            cursor += t.sessionGap + pregap;
            ImageTrack it;
            it.number = t.number;
            it.data = t.data;
            it.start = static_cast<std::int32_t>(cursor);
            // A pregap at the end of an earlier file runs from INDEX 00 to that file's end.
            std::int32_t indexed = 0;
            // indexed counts INDEX 00 sectors held in files. When INDEX 00 lies in an earlier
            // file, the sizes of files from it up to this one are summed and index0 taken off:
            // INDEX 00 at 5000 in a 5150-sector file and INDEX 01 at 0 in the next give 5150 + 0 −
            // 5000 = 150.
            if (index0Here) {
                indexed = t.index1 - t.index0;
            } else if (t.index0 >= 0) {
                for (std::size_t between = t.index0File; between < fi; ++between) {
                    indexed += static_cast<std::int32_t>(files[between].sectors);
                }
                indexed += t.index1 - t.index0;
            }
            it.pregap = t.sessionGap + pregap + indexed;
            it.sessionGap = t.sessionGap;
            for (std::int32_t at : t.laterIndexes) {
                // Later indexes are turned from file sectors into disc sectors relative to INDEX
                // 01.
                it.indexes.push_back(it.start + (at - t.index1));
            }
            it.control = t.control;
            it.title = t.title;
            it.performer = t.performer;
            it.songwriter = t.songwriter;
            it.isrc = t.isrc;
            image->addTrack(it);
            if (t.postgap > 0) {
                // The silence follows this track's content, which runs to the next track
                // in the file or the file's end.
                std::int64_t next = f.sectors;
                for (const CueTrack& u : tracks) {
                    if (u.file == fi && u.number > t.number) {
                        next = u.index0 >= 0 ? u.index0 : u.index1;
                        break;
                    }
                }
                mapUpTo(std::min<std::int64_t>(next, f.sectors));
                cursor += t.postgap;
            }
        }
        // What remains of the file after its last track is mapped before the next file begins.
        mapUpTo(f.sectors);
    }
    // A track whose start is not after the previous one has no sectors; the error names the
    // earlier track.
    for (std::size_t i = 1; i < image->tracks().size(); ++i) {
        if (image->tracks()[i].start <= image->tracks()[i - 1].start) {
            lineNo = tracks[i - 1].line;
            return fail("track " + std::to_string(tracks[i - 1].number) + " is empty");
        }
    }
    // The final cursor becomes the lead-out, which must lie after the last track's start.
    if (cursor <= image->tracks().back().start) {
        lineNo = tracks.back().line;
        return fail("track " + std::to_string(tracks.back().number) + " is empty");
    }
    image->setLeadOut(static_cast<std::int32_t>(cursor));
    return image;
}

// Reads the whole sheet as bytes and parses it with the sheet's folder, or "." for a bare name, as
// the base for FILE names.
std::shared_ptr<DiscImage> loadCueSheet(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open the CUE sheet \"" + path + "\"";
        return nullptr;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    return parseCueSheet(text.str(), folder, error);
}

}  // namespace ps
