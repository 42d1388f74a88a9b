/*
 * Keeps the CDDB entry last read for a disc in a file named by its disc id, and reads it back.
 * keepCddbEntry writes a "disc <id>" line followed by the server's text to a uniquely named
 * temporary file, then syncs and closes it and only then replaces the kept file, so a failed write
 * leaves the earlier entry in place. keptCddbEntry reads the file and passes it to
 * keptCddbEntryFromText, which checks the disc line and the head line before handing the remaining
 * lines to CddbEntryReader.
 */
#include "cddb/kept_cddb_entry.h"

#include <cstdio>
#include <fstream>

#include "cddb/disc_id.h"
#include "platform/file_system.h"
#include "settings/file_paths.h"

namespace ps {

namespace {

constexpr std::string_view kDiscLine = "disc ";

// Removes one line from the front of `text` and drops a trailing '\r', so files with CRLF endings
// give the same lines. A last line without '\n' takes the rest of the text.
std::string nextLine(std::string_view& text) {
    const std::size_t end = text.find('\n');
    std::string line(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

// Skips spaces from `at`, then returns the following run of non-space characters and leaves `at`
// just past it. At the end of the line it returns an empty word.
std::string word(std::string_view line, std::size_t& at) {
    while (at < line.size() && line[at] == ' ') {
        ++at;
    }
    const std::size_t start = at;
    while (at < line.size() && line[at] != ' ') {
        ++at;
    }
    return std::string(line.substr(start, at - start));
}

}  // namespace

std::string keptCddbEntryPath(const std::string& programDirectory, std::uint32_t discId) {
    return pathInDirectory(pathInDirectory(programDirectory, kKeptCddbEntriesFolder),
                           cddbDiscIdProtocolText(discId));
}

std::string keptCddbEntryText(std::uint32_t discId, const CddbEntry& entry) {
    return std::string(kDiscLine) + cddbDiscIdProtocolText(discId) + "\n" + entry.text;
}

std::optional<CddbEntry> keptCddbEntryFromText(std::string_view text, std::uint32_t discId,
                                               int trackCount) {
    // The entry may have been read for an inexact match under another id: the first line
    // names the disc it was read for.
    if (nextLine(text) != std::string(kDiscLine) + cddbDiscIdProtocolText(discId)) {
        return std::nullopt;
    }
    const std::string head = nextLine(text);
    std::size_t at = 0;
    // Only a head whose first word is 210 is accepted. Its next two words are the category and the
    // id the entry was read under.
    if (word(head, at) != "210") {
        return std::nullopt;
    }
    std::string category = word(head, at);
    std::string readUnder = word(head, at);
    CddbEntryReader reader;
    reader.start(trackCount, std::move(category), std::move(readUnder));
    // The head line is also given to the reader, as the entry's first line.
    reader.line(head);
    while (!text.empty()) {
        // The reader returns true once the entry is complete. If the text runs out first, the
        // entry is treated as cut short.
        if (reader.line(nextLine(text))) {
            return reader.entry();
        }
    }
    return std::nullopt;  // cut short
}

bool keepCddbEntry(const std::string& programDirectory, FileSystem& fileSystem,
                   std::uint32_t discId, const CddbEntry& entry) {
    if (entry.text.empty() ||
        !fileSystem.ensureDirectory(pathInDirectory(programDirectory, kKeptCddbEntriesFolder))) {
        return false;
    }
    const std::string path = keptCddbEntryPath(programDirectory, discId);
    const std::string content = keptCddbEntryText(discId, entry);
    std::string temp;
    std::FILE* file =
        fileSystem.createUniqueFile(pathInDirectory(programDirectory, kKeptCddbEntriesFolder),
                                    cddbDiscIdProtocolText(discId) + ".", ".tmp", 0600, temp);
    if (file == nullptr) {
        return false;
    }
    // Sync and close run even after a failed write, so the handle is always closed. The replace
    // runs only if every earlier step succeeded, and on any failure the temporary file is removed.
    bool ok = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    ok = fileSystem.syncFile(file) && ok;
    ok = std::fclose(file) == 0 && ok;
    ok = ok && fileSystem.replaceFile(temp, path);
    if (!ok) {
        fileSystem.removeFile(temp);
    }
    return ok;
}

std::optional<CddbEntry> keptCddbEntry(const std::string& programDirectory, std::uint32_t discId,
                                       int trackCount) {
    std::ifstream in(keptCddbEntryPath(programDirectory, discId), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string text;
    // At most kTextLimit plus 64 bytes are read, which leaves room for the disc line. A longer
    // file is cut there, and its entry then normally comes back as cut short.
    text.resize(CddbEntry::kTextLimit + 64);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return keptCddbEntryFromText(text, discId, trackCount);
}

}  // namespace ps
