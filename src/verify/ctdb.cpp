/*
 * Turns a table of contents into a CUETools database lookup, and the lookup's reply into verdicts.
 * CtdbLookupUrl builds the request from CtdbTocText. ParseCtdbReply walks the XML reply with
 * XmlScanner, a forward-only reader that yields one tag at a time, and turns each entry element
 * into a CtdbEntry. EvaluateCtdbDisc and EvaluateCtdbTrack weigh a computed CRC against those
 * entries through the shared Verdict rule, and CtdbResultName names the result. CtdbTocId
 * separately hashes the audio offsets with SHA-1 and encodes the digest with MusicBrainzBase64.
 */
#include "verify/ctdb.h"

#include <charconv>
#include <cstdio>

#include "net/sha1.h"
#include "verify/hashes.h"

namespace ps {

namespace {

// Each group of three bytes becomes four characters of the alphabet, and a short last group is
// padded with '-'. Example: a 20-byte SHA-1 digest is six whole groups (24 characters) plus a
// group of two bytes (3 characters and one '-'), giving 28 characters.
std::string MusicBrainzBase64(const std::uint8_t* data, std::size_t length) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._";
    std::string out;
    for (std::size_t i = 0; i < length; i += 3) {
        const std::uint32_t b0 = data[i];
        const std::uint32_t b1 = i + 1 < length ? data[i + 1] : 0;
        const std::uint32_t b2 = i + 2 < length ? data[i + 2] : 0;
        // The group is packed big-endian, and absent bytes count as zero, so the characters that
        // are still emitted come out the same as for a whole group.
        const std::uint32_t v = (b0 << 16) | (b1 << 8) | b2;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        // A group of one byte yields two characters and a group of two bytes yields three; the
        // rest of the four become '-'.
        out += i + 1 < length ? kAlphabet[(v >> 6) & 63] : '-';
        out += i + 2 < length ? kAlphabet[v & 63] : '-';
    }
    return out;
}

// A small reader of the reply's elements: names and attributes, nothing else.
class XmlScanner {
  public:
    explicit XmlScanner(std::string_view text) : text_(text) {}

    struct Element {
        std::string name;
        std::vector<std::pair<std::string, std::string>> attributes;
        bool closing = false;
        // Returns the first value stored under the key. An absent attribute and an empty one both
        // give an empty string.
        std::string attribute(std::string_view key) const {
            for (const auto& [k, v] : attributes) {
                if (k == key) {
                    return v;
                }
            }
            return {};
        }
    };

    // The next element's tag; false at the end, `bad_` when the text is not well formed.
    bool next(Element& element) {
        // Text between tags is never read, because each turn jumps to the next '<'. Comments,
        // CDATA sections, declarations and processing instructions are skipped until a real tag is
        // found.
        for (;;) {
            const std::size_t open = text_.find('<', at_);
            if (open == std::string_view::npos) {
                return false;
            }
            at_ = open + 1;
            // The "!--" and "![CDATA[" checks must come before the general '!' case. That case
            // stops at the first '>', so a comment such as "<!-- a > b -->" would otherwise resume
            // inside the comment.
            if (text_.substr(at_, 3) == "!--") {
                if (!skipPast("-->")) {
                    return false;
                }
                continue;
            }
            if (text_.substr(at_, 8) == "![CDATA[") {
                if (!skipPast("]]>")) {
                    return false;
                }
                continue;
            }
            if (at_ < text_.size() && (text_[at_] == '?' || text_[at_] == '!')) {
                if (!skipPast(">")) {
                    return false;
                }
                continue;
            }
            // A malformed tag makes readTag set `bad_` and return false, which ends the caller's
            // loop just as the end of the text does.
            return readTag(element);
        }
    }
    bool bad() const { return bad_; }

  private:
    // An unterminated comment, CDATA section or declaration marks the text as not well formed.
    bool skipPast(std::string_view end) {
        const std::size_t found = text_.find(end, at_);
        if (found == std::string_view::npos) {
            bad_ = true;
            return false;
        }
        at_ = found + end.size();
        return true;
    }
    // Any byte other than whitespace, the tag punctuation and NUL counts as part of a name; names
    // are not checked beyond that.
    static bool nameChar(char c) {
        return c != '\0' && std::string_view(" \t\r\n/>=\"'<").find(c) == std::string_view::npos;
    }
    void skipSpace() {
        while (at_ < text_.size() &&
               std::string_view(" \t\r\n").find(text_[at_]) != std::string_view::npos) {
            ++at_;
        }
    }
    std::string readName() {
        const std::size_t from = at_;
        while (at_ < text_.size() && nameChar(text_[at_])) {
            ++at_;
        }
        return std::string(text_.substr(from, at_ - from));
    }
    bool fail() {
        bad_ = true;
        return false;
    }
    // The element is reset first, so no attribute from the previous tag carries over. A '/' before
    // the name marks a closing tag. A self-closing "<entry ... />" is reported once, as an opening
    // tag with `closing` false. Each attribute must be a key, '=', then a quoted value. Running
    // out of text before '>' is a failure.
    bool readTag(Element& element) {
        element = Element{};
        if (at_ < text_.size() && text_[at_] == '/') {
            element.closing = true;
            ++at_;
        }
        element.name = readName();
        if (element.name.empty()) {
            return fail();
        }
        for (;;) {
            skipSpace();
            if (at_ >= text_.size()) {
                return fail();
            }
            if (text_[at_] == '>') {
                ++at_;
                return true;
            }
            if (text_.substr(at_, 2) == "/>") {
                at_ += 2;
                return true;
            }
            std::string key = readName();
            skipSpace();
            if (key.empty() || at_ >= text_.size() || text_[at_] != '=') {
                return fail();
            }
            ++at_;
            skipSpace();
            if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\'')) {
                return fail();
            }
            const char quote = text_[at_++];
            // A value runs to the next matching quote, so the other quote character may appear
            // inside it.
            const std::size_t end = text_.find(quote, at_);
            if (end == std::string_view::npos) {
                return fail();
            }
            element.attributes.emplace_back(std::move(key), decode(text_.substr(at_, end - at_)));
            at_ = end + 1;
        }
    }
    // Only the five named entities are replaced; anything else, numeric references included, is
    // copied as it stands. Example: "a&amp;b" becomes "a&b".
    static std::string decode(std::string_view raw) {
        static constexpr std::pair<std::string_view, char> kEntities[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        std::string out;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            bool replaced = false;
            if (raw[i] == '&') {
                for (const auto& [entity, c] : kEntities) {
                    if (raw.substr(i, entity.size()) == entity) {
                        out += c;
                        // The index moves one short of the entity's end, because the loop's own
                        // ++i steps past its last character.
                        i += entity.size() - 1;
                        replaced = true;
                        break;
                    }
                }
            }
            if (!replaced) {
                out += raw[i];
            }
        }
        return out;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    bool bad_ = false;
};

// Digits only, all of the text: from_chars takes no sign for an unsigned type, and at most
// `digits` of them keep the value in range.
std::optional<std::uint32_t> Digits(std::string_view text, std::size_t digits, int base) {
    // The length cap keeps the value within 32 bits: eight hex digits or nine decimal digits. The
    // end check rejects trailing text, and a prefix such as "0x1F" fails because parsing stops at
    // the 'x'.
    if (text.empty() || text.size() > digits) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint32_t> Hex32(std::string_view text) {
    return Digits(text, 8, 16);
}

std::optional<int> Count(std::string_view text) {
    // Nine decimal digits reach at most 999,999,999, which is below the largest int, so the cast
    // keeps the value.
    const auto value = Digits(text, 9, 10);
    return value ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
}

// Any matching confidence makes the result Accurate. Otherwise the result is Differs when there
// were entries to compare and NotInDatabase when there were none. The confidence stays 0 unless
// the result is Accurate.
CtdbVerdict Verdict(int matching, int total, bool anyEntry) {
    CtdbVerdict v;
    v.total = total;
    if (matching > 0) {
        v.result = CtdbResult::Accurate;
        v.confidence = matching;
    } else {
        v.result = anyEntry ? CtdbResult::Differs : CtdbResult::NotInDatabase;
    }
    return v;
}

}  // namespace

// Builds 100 eight-digit uppercase hex fields and hashes their text. Field k holds the start of
// audio track k+2 relative to the first audio track, the field after the last track holds
// audioEnd, and the remaining fields are zero. Example: audio tracks at 150 and 20150 with
// audioEnd 40150 give "00004E20", "00009C40", then 98 fields of "00000000". A TOC with no audio
// tracks gives an empty id.
std::string CtdbTocId(const DiscToc& toc) {
    const std::vector<DiscToc::Track> audio = toc.audioTracks();
    if (audio.empty()) {
        return {};
    }
    const std::int32_t first = audio.front().start;
    std::string entries;
    char text[16];
    for (std::size_t k = 0; k < 100; ++k) {
        std::int64_t value = 0;
        if (k + 1 < audio.size()) {
            value = audio[k + 1].start - first;
        } else if (k + 1 == audio.size()) {
            value = toc.audioEnd() - first;
        }
        std::snprintf(text, sizeof text, "%08X", static_cast<std::uint32_t>(value));
        entries += text;
    }
    const auto digest = sha1(entries);
    return MusicBrainzBase64(digest.data(), digest.size());
}

// Example: audio tracks at 0 and 15000, a data track at 200000 and a lead-out of 250000 give
// "0:15000:-200000:250000".
std::string CtdbTocText(const DiscToc& toc) {
    std::string text;
    for (const DiscToc::Track& track : toc.tracks) {
        text += (track.data ? "-" : "") + std::to_string(track.start) + ":";
    }
    return text + std::to_string(toc.leadOut);
}

// Trailing slashes are stripped, so "host/" and "host" give the same URL, and therefore the same
// cache key in DatabaseLookup.
std::string CtdbLookupUrl(std::string_view server, const DiscToc& toc) {
    std::string base(server);
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    return base + "/lookup2.php?version=3&ctdb=1&fuzzy=1&metadata=fast&toc=" + CtdbTocText(toc);
}

// The first tag must be an opening ctdb tag. After it, only opening entry tags are read and every
// other tag is passed over. Each entry needs a well-formed crc32 and confidence, and any bad
// number rejects the whole reply. A root with no entries gives an empty vector. `bad()` is checked
// after the loop because `next` returns false both at the end of the text and on malformed text.
std::optional<std::vector<CtdbEntry>> ParseCtdbReply(std::string_view xml) {
    XmlScanner scanner(xml);
    XmlScanner::Element element;
    bool root = false;
    std::vector<CtdbEntry> entries;
    while (scanner.next(element)) {
        if (!root) {
            if (element.name != "ctdb" || element.closing) {
                return std::nullopt;
            }
            root = true;
            continue;
        }
        if (element.name != "entry" || element.closing) {
            continue;
        }
        CtdbEntry entry;
        const auto crc = Hex32(element.attribute("crc32"));
        const auto confidence = Count(element.attribute("confidence"));
        if (!crc || !confidence) {
            return std::nullopt;
        }
        entry.crc32 = *crc;
        entry.confidence = *confidence;
        const std::string tracks = element.attribute("trackcrcs");
        std::size_t at = 0;
        // trackcrcs is split on single spaces, and empty pieces are skipped. "0A  1B" gives two
        // CRCs, and a missing attribute gives none.
        while (at < tracks.size()) {
            const std::size_t space = tracks.find(' ', at);
            const std::size_t end = space == std::string::npos ? tracks.size() : space;
            if (end > at) {
                const auto value = Hex32(std::string_view(tracks).substr(at, end - at));
                if (!value) {
                    return std::nullopt;
                }
                entry.trackCrcs.push_back(*value);
            }
            at = end + 1;
        }
        entries.push_back(std::move(entry));
    }
    if (!root || scanner.bad()) {
        return std::nullopt;
    }
    return entries;
}

// Every entry's confidence adds to the total, but only the entries whose disc CRC matches add to
// the confidence. Example: entries (X, 5) and (Y, 2) checked against X give Accurate with
// confidence 5 and total 7.
CtdbVerdict EvaluateCtdbDisc(const std::vector<CtdbEntry>& entries, std::uint32_t crc) {
    int matching = 0;
    int total = 0;
    for (const CtdbEntry& entry : entries) {
        total += entry.confidence;
        matching += entry.crc32 == crc ? entry.confidence : 0;
    }
    return Verdict(matching, total, !entries.empty());
}

CtdbVerdict EvaluateCtdbTrack(const std::vector<CtdbEntry>& entries, std::size_t index,
                              std::uint32_t crc) {
    int matching = 0;
    int total = 0;
    bool any = false;
    for (const CtdbEntry& entry : entries) {
        // Entries that lack a CRC for this track are left out of both the total and `any`. An
        // index of 0, or a track that no entry covers, therefore gives NotInDatabase even when
        // entries exist.
        if (index == 0 || index > entry.trackCrcs.size()) {
            continue;
        }
        any = true;
        total += entry.confidence;
        matching += entry.trackCrcs[index - 1] == crc ? entry.confidence : 0;
    }
    return Verdict(matching, total, any);
}

// Unavailable, and any value outside the enum, fall through to the final return.
std::string_view CtdbResultName(CtdbResult result) {
    switch (result) {
        case CtdbResult::Accurate:
            return "accurate";
        case CtdbResult::Differs:
            return "differs";
        case CtdbResult::NotInDatabase:
            return "not_in_database";
        case CtdbResult::Unavailable:
            break;
    }
    return "unavailable";
}

}  // namespace ps
