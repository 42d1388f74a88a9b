#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"

namespace ps {

class Clock;
class FileSystem;
class NetworkService;
class TextTable;
struct Settings;

inline constexpr const char* kMusicBrainzDefaultServer = "https://musicbrainz.org";
inline constexpr const char* kCoverArtServer = "https://coverartarchive.org";

// The disc as MusicBrainz counts it: the first session only, absolute sectors (LBA + 150).
struct MusicBrainzToc {
    int first = 0;
    int last = 0;
    std::int32_t leadOut = 0;
    std::vector<std::int32_t> offsets;  // by track number first..last
    bool valid() const {
        return first >= 1 && last >= first && last <= 99 &&
               offsets.size() == static_cast<std::size_t>(last - first + 1);
    }
};

// From the table of contents: the starts (LBA) and data flags of tracks first.., and the
// lead-out (LBA). A data track at the end after audio is an enhanced disc's second
// session: it is left out and the lead-out put 11400 sectors before it. A data track
// first (mixed mode) counts like any other.
MusicBrainzToc musicBrainzToc(int firstTrack, const std::vector<std::int32_t>& startLbas,
                              const std::vector<bool>& dataTracks, std::int32_t leadOutLba);
// The 28-character disc id: SHA-1 over the hex text of the numbers, in MusicBrainz's Base64.
std::string musicBrainzDiscId(const MusicBrainzToc& toc);
// "first+last+leadout+off1+..." as the web service and the attach page take it.
std::string musicBrainzTocText(const MusicBrainzToc& toc);
// The page where a user attaches an unknown disc id to a release.
std::string musicBrainzAttachUrl(const std::string& server, const MusicBrainzToc& toc);
// The ws/2 look-up of the disc id, with the TOC so that an unknown id is matched fuzzily.
std::string musicBrainzLookupUrl(const std::string& server, const MusicBrainzToc& toc);
// "platterscoop/VERSION ( contact )": the service refuses anonymous programs.
std::string musicBrainzUserAgent(const std::string& contact);

struct MusicBrainzTrack {
    std::string title;
    std::string artist;
    std::string isrc;
    std::string recordingId;
    std::string trackId;
};

// One release with the medium that holds the disc.
struct MusicBrainzRelease {
    std::string id;
    std::string title;
    std::string artist;
    std::string artistId;
    std::string date;
    std::string country;
    std::string label;
    std::string catalogNumber;
    std::string barcode;
    std::string releaseGroupId;
    int medium = 0;  // n of m
    int media = 0;
    bool frontArt = false;
    std::vector<MusicBrainzTrack> tracks;
};

struct MusicBrainzReply {
    bool readable = false;
    std::string error;  // why not
    std::vector<MusicBrainzRelease> releases;
};

// Reads a ws/2 discid answer (an exact hit, a fuzzy hit or a CD stub). Each release
// keeps the medium whose disc ids hold `discId`, else the first with `trackCount` tracks;
// releases with neither are left out.
MusicBrainzReply parseMusicBrainzReply(std::string_view body, const std::string& discId,
                                       int trackCount);

// Keeps a fetched picture in `directory` under a unique name ("cover-XXXXXX.jpg" or .png
// by its first bytes), written, synced and closed with every step checked; its path, or
// empty when it could not be stored (nothing is left behind then).
std::string storeCoverPicture(FileSystem& fileSystem, const std::string& directory,
                              const std::string& bytes);

enum class MusicBrainzOutcome { Found, Multiple, NotFound, Error, Aborted };

// Looks discs up in the web service over HTTPS. Requests keep at least a second apart,
// as the service asks; an answer of 503 is waited out once when its Retry-After is short.
class MusicBrainzClient {
  public:
    static constexpr int kMinIntervalMs = 1000;
    static constexpr int kMaxRetryWaitMs = 5000;
    static constexpr std::size_t kMaxReleases = 100;

    struct Hooks {
        std::function<void()> pump;
        std::function<bool()> aborted;
    };

    MusicBrainzClient(const Settings& settings, NetworkService& network, Clock& clock,
                      const TextTable& texts);

    MusicBrainzOutcome lookup(const MusicBrainzToc& toc, const Hooks& hooks);
    // The front image of a release (redirects followed); empty with message() set when
    // there is none or it could not be had.
    std::string fetchFrontCover(const std::string& releaseId, const Hooks& hooks);

    const std::vector<MusicBrainzRelease>& releases() const { return releases_; }
    const std::string& message() const { return message_; }
    const std::string& discId() const { return discId_; }
    // Where front images come from (a test's own server).
    void setCoverArtServer(std::string server) { coverArtServer_ = std::move(server); }
    // The request as sent last, for the log and the tests.
    const std::string& lastRequestHeader() const { return lastRequestHeader_; }

  private:
    // The user's contact goes only to MusicBrainz itself, which asks for it.
    HttpResponse get(const std::string& url, const std::string& accept, bool withContact,
                     const Hooks& hooks);

    const Settings& settings_;
    NetworkService& network_;
    Clock& clock_;
    const TextTable& texts_;
    std::vector<MusicBrainzRelease> releases_;
    std::string message_;
    std::string discId_;
    std::string lastRequestHeader_;
    std::int64_t lastRequestMs_ = -1;
    std::string coverArtServer_ = kCoverArtServer;
};

}  // namespace ps
