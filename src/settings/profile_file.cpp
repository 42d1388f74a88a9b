/*
 * Reads and writes INI-style profiles while keeping each line's own text, so a save gives back
 * comments, blank lines, the BOM and the first line's line ending, changing only lines that were
 * written. load reads the whole file and splits it through loadText and parseLine; lookups match
 * section and key without regard to ASCII case, and the first match wins. Writes rewrite or insert
 * one line, and saveAs writes serialize's text to a new temporary file that then replaces the
 * target. A file that exists but was not read in full sets unreadable_, which stops every save.
 */
#include "settings/profile_file.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "platform/file_system.h"
#include "text/utf8.h"

namespace ps {

namespace {

constexpr std::size_t npos = std::string::npos;
// The UTF-8 byte order mark; its presence is kept in bom_ and written back.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Only ASCII letters fold, so names differing in case outside ASCII never compare equal.
char upperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upperAscii(a[i]) != upperAscii(b[i])) {
            return false;
        }
    }
    return true;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Both ends must be the same quote: "a" and 'a' qualify, "a' does not, and a lone quote is too
// short.
bool quotedPair(std::string_view text) {
    return text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
           text.back() == text.front();
}

bool hasLineBreakOrNul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A name with blanks at its ends would be trimmed by parseLine and never found again, and a ']'
// would end the header early.
bool validSectionName(std::string_view name) {
    return !name.empty() && trim(name).size() == name.size() && !hasLineBreakOrNul(name) &&
           name.find(']') == std::string_view::npos;
}

// An '=' would split the key on reading, and a leading '[' or ';' would turn the line into a
// header or a comment.
bool validKeyName(std::string_view name) {
    return !name.empty() && trim(name).size() == name.size() && !hasLineBreakOrNul(name) &&
           name.find('=') == std::string_view::npos && name.front() != '[' && name.front() != ';';
}

// Line breaks and NULs would let a value end its line early and start a new key or
// section on reading; each becomes a single space.
std::string flattenValue(std::string_view value, bool whole) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') {
            continue;  // the LF that follows gives the one space
        }
        out.push_back((c == '\r' || c == '\n' || c == '\0') ? ' ' : c);
    }
    // Unless the whole value was asked for, it is cut with cutUtf8 to kProfileValueMax, the same
    // limit readText applies on reading.
    if (!whole && out.size() > kProfileValueMax) {
        out.resize(cutUtf8(out, kProfileValueMax).size());
    }
    return out;
}

std::string encodedValue(const std::string& value) {
    const bool needsQuotes =
        !value.empty() && (isBlank(value.front()) || isBlank(value.back()) || quotedPair(value));
    return needsQuotes ? "\"" + value + "\"" : value;
}

std::string cut(std::string_view text) {
    return std::string(cutUtf8(text, kProfileValueMax));
}

}  // namespace

// Only "1", or TRUE or YES in any ASCII case, is true; "0", "", "on" and anything else are false.
bool profileBool(std::string_view text) {
    if (text == "1") {
        return true;
    }
    std::string upper(text);
    for (char& c : upper) {
        c = upperAscii(c);
    }
    return upper == "TRUE" || upper == "YES";
}

// One leading '+' is allowed; "+-5", trailing text such as "12abc", or a number out of int's range
// all fall back to profileBool, giving 1 for "true" and 0 for most others.
int profileInt(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && digits.front() == '-') {
            return profileBool(text) ? 1 : 0;
        }
    }
    int value = 0;
    const char* end = digits.data() + digits.size();
    const auto result = std::from_chars(digits.data(), end, value, 10);
    if (!digits.empty() && result.ec == std::errc() && result.ptr == end) {
        return value;
    }
    return profileBool(text) ? 1 : 0;
}

const char* profileBoolText(bool value) {
    return value ? "True" : "False";
}

ProfileFile::ProfileFile(std::string path) {
    // The result is ignored: a missing file leaves an empty profile that can still be saved.
    load(path);
}

ProfileFile::Line ProfileFile::parseLine(std::string raw) {
    Line line;
    // A NUL ends the line's text, as it would for the platform's string functions.
    if (const auto nul = raw.find('\0'); nul != npos) {
        raw.resize(nul);
    }
    line.raw = std::move(raw);
    const std::string_view text = trim(line.raw);
    // Blank and comment lines keep only their raw text and the default kind, so lookups pass over
    // them.
    if (text.empty() || text.front() == ';' || text.front() == '#') {
        return line;
    }
    // The name runs to the first ']', or to the line's end without one: "[ Main ]x" gives "Main".
    if (text.front() == '[') {
        std::string_view name = text.substr(1);
        if (const auto close = name.find(']'); close != std::string_view::npos) {
            name = name.substr(0, close);
        }
        line.kind = Kind::Section;
        line.name = std::string(trim(name));
        return line;
    }
    const auto equals = text.find('=');
    // A line with no '=', or with nothing before it, is kept as raw text only.
    if (equals == std::string_view::npos) {
        return line;
    }
    const std::string_view key = trim(text.substr(0, equals));
    if (key.empty()) {
        return line;
    }
    std::string_view value = trim(text.substr(equals + 1));
    // One pair of matching quotes is removed after trimming, so inner blanks survive: "  a " keeps
    // both spaces.
    if (quotedPair(value)) {
        value = value.substr(1, value.size() - 2);
    }
    line.kind = Kind::Entry;
    line.name = std::string(key);
    line.value = std::string(value);
    return line;
}

bool ProfileFile::load(const std::string& path) {
    path_ = path;
    lines_.clear();
    crlf_ = false;
    bom_ = false;
    unreadable_ = false;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // A missing file is not an error for saving: unreadable_ stays false so a save can create it.
    if (status.type() == std::filesystem::file_type::not_found) {
        return false;
    }
    // From here on a file is there: anything short of reading all of it must keep a
    // save from replacing it with only what this run wrote.
    unreadable_ = true;
    // A status error or anything other than a regular file, such as a directory, blocks saving.
    if (ec || !std::filesystem::is_regular_file(status)) {
        return false;
    }
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        return false;
    }
    std::string content;
    char piece[8192];
    std::size_t got = 0;
    while ((got = std::fread(piece, 1, sizeof piece, in)) > 0) {
        content.append(piece, got);
    }
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed) {
        return false;
    }
    // loadText clears unreadable_ again, once the whole content was read.
    loadText(content);
    return true;
}

void ProfileFile::loadText(std::string_view text) {
    lines_.clear();
    crlf_ = false;
    bom_ = false;
    unreadable_ = false;
    std::string_view rest(text);
    if (rest.substr(0, kBom.size()) == kBom) {
        bom_ = true;
        rest.remove_prefix(kBom.size());
    }
    bool first = true;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string_view raw = rest.substr(0, end);
        // A last line without a newline is still read, while a final '\n' adds no empty line;
        // serialize writes an ending after every line, so the saved file always ends with one.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!raw.empty() && raw.back() == '\r') {
            raw.remove_suffix(1);
            // Only the first line decides: a file with mixed endings is saved entirely with the
            // first line's ending.
            if (first) {
                crlf_ = true;
            }
        }
        first = false;
        // Earlier versions wrote ISO-8859-1: such a line is read as that and written
        // back, with the rest of the file, as UTF-8.
        lines_.push_back(parseLine(utf8OrLatin1(raw)));
    }
}

std::string ProfileFile::serialize() const {
    std::string out;
    if (bom_) {
        out += kBom;
    }
    const char* eol = crlf_ ? "\r\n" : "\n";
    for (const Line& line : lines_) {
        out += line.raw;
        out += eol;
    }
    return out;
}

bool ProfileFile::save(FileSystem& fileSystem) const {
    return saveAs(path_, fileSystem);
}

bool ProfileFile::saveAs(const std::string& path, FileSystem& fileSystem) const {
    namespace fs = std::filesystem;
    // An empty path or a file that could not be read is never overwritten.
    if (path.empty() || unreadable_) {
        return false;
    }
    std::error_code ec;
    fs::path target(path);
    // Replace the file a link points to, not the link.
    if (fs::is_symlink(target, ec)) {
        // canonical follows the whole chain of links, so the final file is the one replaced.
        const fs::path resolved = fs::canonical(target, ec);
        if (ec) {
            return false;
        }
        target = resolved;
    }
    const std::string content = serialize();
    // The copy has the old file's permissions from its creation (it may hold the proxy
    // password), or the owner's alone for a new file.
    unsigned permissions = 0600;
    const auto old = fs::status(target, ec);
    if (!ec && fs::exists(old)) {
        // Only the permission bits are kept, without file type bits.
        permissions = static_cast<unsigned>(old.permissions() & fs::perms::mask);
    }

    std::random_device seed;
    std::mt19937 random(seed());
    fs::path temp;
    std::FILE* file = nullptr;
    // Up to 8 names like target.123456.tmp are tried in turn; if all are taken, nothing is
    // written.
    for (int attempt = 0; attempt < 8 && file == nullptr; ++attempt) {
        temp = target;
        temp += "." + std::to_string(random() % 1000000) + ".tmp";
        file = fileSystem.createFile(temp.string(), permissions);  // never an existing file
    }
    if (file == nullptr) {
        return false;
    }
    bool ok = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    ok = ok && fileSystem.syncFile(file);
    // fclose runs even after a failed write or sync, and the target is replaced only when all
    // three succeeded; otherwise the temporary file is removed and the target keeps its old
    // content.
    ok = std::fclose(file) == 0 && ok;
    ok = ok && fileSystem.replaceFile(temp.string(), target.string());
    if (!ok) {
        fileSystem.removeFile(temp.string());
    }
    return ok;
}

// Only the first header of a name counts, so entries under a repeated header further down are
// never found.
std::size_t ProfileFile::findSection(std::string_view section) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == Kind::Section && equalNoCase(lines_[i].name, section)) {
            return i;
        }
    }
    return npos;
}

// The index of the next header, or the line count for the last section.
std::size_t ProfileFile::sectionEnd(std::size_t header) const {
    std::size_t i = header + 1;
    while (i < lines_.size() && lines_[i].kind != Kind::Section) {
        ++i;
    }
    return i;
}

std::size_t ProfileFile::findEntry(std::string_view section, std::string_view key) const {
    const std::size_t header = findSection(section);
    if (header == npos) {
        return npos;
    }
    const std::size_t end = sectionEnd(header);
    for (std::size_t i = header + 1; i < end; ++i) {
        if (lines_[i].kind == Kind::Entry && equalNoCase(lines_[i].name, key)) {
            return i;
        }
    }
    return npos;
}

std::string ProfileFile::readText(std::string_view defaultText) const {
    // section_ and key_ are the current section and key kept by the object.
    return readText(section_, key_, defaultText);
}

std::string ProfileFile::readText(std::string_view section, std::string_view key,
                                  std::string_view defaultText) const {
    const std::size_t at = findEntry(section, key);
    // Both the stored value and the default are cut to kProfileValueMax.
    return at == npos ? cut(defaultText) : cut(lines_[at].value);
}

bool ProfileFile::readBool(bool fallback) const {
    // kProfileMissing serves as the default, so an entry whose text equals it reads as missing and
    // gives the fallback.
    const std::string text = readText(kProfileMissing);
    return text == kProfileMissing ? fallback : profileBool(text);
}

int ProfileFile::readInt(int fallback) const {
    const std::string text = readText(kProfileMissing);
    return text == kProfileMissing ? fallback : profileInt(text);
}

bool ProfileFile::hasKey() const {
    return hasKey(section_, key_);
}

bool ProfileFile::hasKey(std::string_view section, std::string_view key) const {
    return findEntry(section, key) != npos;
}

bool ProfileFile::writeText(std::string_view value) {
    return writeText(section_, key_, value);
}

bool ProfileFile::writeBool(bool value) {
    return writeText(profileBoolText(value));
}

bool ProfileFile::writeInt(long long value) {
    return writeText(std::to_string(value));
}

bool ProfileFile::writeText(std::string_view section, std::string_view key,
                            std::string_view value) {
    return writeValue(section, key, value, false);
}

bool ProfileFile::writeWholeText(std::string_view section, std::string_view key,
                                 std::string_view value) {
    return writeValue(section, key, value, true);
}

std::string ProfileFile::readWholeText(std::string_view section, std::string_view key) const {
    const std::size_t at = findEntry(section, key);
    // Unlike readText, the value comes back uncut, for values written whole.
    return at == npos ? std::string(kProfileMissing) : lines_[at].value;
}

bool ProfileFile::writeValue(std::string_view section, std::string_view key, std::string_view value,
                             bool whole) {
    if (!validSectionName(section) || !validKeyName(key)) {
        return false;
    }
    const std::string flat = flattenValue(value, whole);
    // The raw line is rebuilt from the stored key, so the key's spelling stays, but its spacing
    // and anything else on the line are replaced.
    if (const std::size_t at = findEntry(section, key); at != npos) {
        Line& line = lines_[at];
        line.value = flat;
        line.raw = line.name + "=" + encodedValue(flat);
        return true;
    }
    Line entry;
    entry.kind = Kind::Entry;
    entry.name = std::string(key);
    entry.value = flat;
    entry.raw = entry.name + "=" + encodedValue(flat);

    std::size_t header = findSection(section);
    if (header == npos) {
        // A blank line goes before a new section unless the profile is empty or already ends in
        // one.
        if (!lines_.empty() && !trim(lines_.back().raw).empty()) {
            lines_.push_back(Line{});
        }
        // Built through parseLine so the header's kind and name match what a read would give.
        lines_.push_back(parseLine("[" + std::string(section) + "]"));
        lines_.push_back(std::move(entry));
        return true;
    }
    // After the section's last non-blank line, so the blank line before the next
    // section stays where it is.
    std::size_t insertAt = header + 1;
    const std::size_t end = sectionEnd(header);
    for (std::size_t i = header + 1; i < end; ++i) {
        if (!trim(lines_[i].raw).empty()) {
            insertAt = i + 1;
        }
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(entry));
    return true;
}

bool ProfileFile::eraseKey(std::string_view section, std::string_view key) {
    const std::size_t at = findEntry(section, key);
    if (at == npos) {
        return false;
    }
    // Only the first match is removed; a duplicate key further in the section becomes the one
    // found.
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

std::vector<std::string> ProfileFile::keys(std::string_view section) const {
    std::vector<std::string> names;
    const std::size_t header = findSection(section);
    if (header == npos) {
        return names;
    }
    const std::size_t end = sectionEnd(header);
    for (std::size_t i = header + 1; i < end; ++i) {
        if (lines_[i].kind != Kind::Entry) {
            continue;
        }
        // Case-insensitive duplicates are listed once, with the spelling seen first.
        bool seen = false;
        for (const std::string& name : names) {
            seen = seen || equalNoCase(name, lines_[i].name);
        }
        if (!seen) {
            names.push_back(lines_[i].name);
        }
    }
    return names;
}

bool ProfileFile::writeTextThrough(std::string_view value, FileSystem& fileSystem) {
    if (!writeText(value)) {
        return false;
    }
    // The value goes into these lines and, through a fresh read of the file, onto disk; changes on
    // disk by others are kept, while this object's other unsaved changes are not saved.
    return writeThrough(path_, section_, key_, value, fileSystem);
}

bool ProfileFile::writeThrough(const std::string& path, std::string_view section,
                               std::string_view key, std::string_view value,
                               FileSystem& fileSystem) {
    ProfileFile file;
    // Loading fresh means a missing file starts empty, and an unreadable one makes save refuse.
    file.load(path);
    return file.writeText(section, key, value) && file.save(fileSystem);
}

}  // namespace ps
