/*
 * Builds and edits the track list for the disc in the drive. ProgramTrackListSource forwards drive
 * queries to the read method, disc table, identifier and cdplayer.ini store, and keeps CD-Text and
 * codes for as long as the disc table stays the same. TrackListModel::refresh reads the table
 * through a TrackListSource into the DiscRecord, then names tracks from cdplayer.ini or CD-Text;
 * when no disc can be read it switches to a "grey" state that shows one message row. Selection
 * changes and reordering write to the DiscRecord's rows and tracks and then recompute the time or
 * disk-space status texts. shutDown puts the kShuttingDown sentinel into lastTrack, after which
 * refresh, discArrived and both estimate updates return early.
 */
#include "tracks/track_list.h"

#include <algorithm>
#include <cstdio>

#include "cdaccess/disc_table.h"
#include "cdaccess/read_method.h"
#include "cddb/disc_number.h"
#include "i18n/character_set.h"
#include "i18n/text_table.h"
#include "settings/settings.h"
#include "text/utf8.h"
#include "tracks/cd_text_names.h"
#include "tracks/track_status_text.h"

namespace ps {

namespace {

// The two getDiskInfo answers that refresh accepts as a readable disc; any other answer shows the
// drive-not-ready row instead.
constexpr int kDiskInfoRead = 256;
constexpr int kDiskInfoReadAlso = 768;

// True for the nine characters that replaceCounting turns into "-".
bool fileNameCharacter(char c) {
    switch (c) {
        case '"':
        case '*':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '\\':
        case '|':
            return true;
        default:
            return false;
    }
}

// The text with the nine characters replaced by "-", and how many there were.
std::pair<std::string, int> replaceCounting(std::string_view text) {
    // Works on a copy, so the caller's text is not changed. The shown callers use only the count.
    std::string result(text);
    int count = 0;
    for (char& c : result) {
        if (fileNameCharacter(c)) {
            c = '-';
            ++count;
        }
    }
    return {result, count};
}

}  // namespace

// A frame is 1/75 s, so 4500 frames make a minute. For example, 10000 frames give 10000/4500 = 2
// minutes and (10000/75) % 60 = 133 % 60 = 13 seconds, so "02:13". Minutes are not wrapped, so 100
// minutes or more print three digits.
std::string formatPlayTime(std::int64_t frames) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02ld:%02ld", static_cast<long>(frames / 4500),
                  static_cast<long>((frames / 75) % 60));
    return buffer;
}

// Each frame holds 2352 bytes of audio and the size is shown in units of 1048576 bytes. For
// example, 3000 frames make 7056000 bytes, about 6.73, printed "  6.73 Mb" with two leading
// spaces; 4500 frames make about 10.09, printed "10.09 Mb".
std::string formatWaveSize(std::int64_t frames) {
    const double megabytes = static_cast<double>(frames) * 2352.0 / 1048576.0;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, megabytes >= 10.0 ? "%.2f Mb" : "  %.2f Mb", megabytes);
    return buffer;
}

// Holds references only, so every object passed in must outlive this source.
ProgramTrackListSource::ProgramTrackListSource(ReadMethod& readMethod, const DiscTable& discTable,
                                               DiscIdentifier& identifier,
                                               const CdPlayerDiscIdentity& identity,
                                               const CdplayerIni& cdplayer)
    : readMethod_(readMethod),
      discTable_(discTable),
      identifier_(identifier),
      identity_(identity),
      cdplayer_(cdplayer) {}

int ProgramTrackListSource::accessMode() const {
    return readMethod_.currentAccessMode;
}

bool ProgramTrackListSource::helperStartupFailed() const {
    return readMethod_.helperStartupFailed;
}

int ProgramTrackListSource::getDiskInfo() {
    return readMethod_.GetDiskInfo(0);
}

int ProgramTrackListSource::getLowest() {
    return readMethod_.GetLowest();
}

int ProgramTrackListSource::getHighest() {
    return readMethod_.GetHighest();
}

// The read method takes a 16-bit track number, so the number is narrowed here.
std::int32_t ProgramTrackListSource::getTrackInfo(int track) {
    return readMethod_.GetTrackInfo(static_cast<std::int16_t>(track));
}

std::int32_t ProgramTrackListSource::getTotalTime() {
    return readMethod_.GetTotalTime();
}

// Numbers outside 1..kMaxTracks count as audio tracks instead of indexing the table out of range.
bool ProgramTrackListSource::isDataTrack(int track) {
    return track >= 1 && track <= DiscTable::kMaxTracks &&
           discTable_.tracks[static_cast<std::size_t>(track)].dataTrack;
}

// Runs identification and then returns whatever disc number the identity holds afterwards.
std::uint32_t ProgramTrackListSource::identifyAndStore() {
    identifier_.identify(true, true);
    return identity_.discNumber;
}

bool ProgramTrackListSource::discUnchanged() {
    return identifier_.discUnchanged();
}

CdplayerRead ProgramTrackListSource::readCdplayer(std::uint32_t discNumber, bool autoQuery,
                                                  int firstTrack, int lastTrack,
                                                  const std::function<bool(int)>& isDataTrack,
                                                  const DefaultTrackNames& defaults) {
    return cdplayer_.read(discNumber, autoQuery, firstTrack, lastTrack, isDataTrack, defaults);
}

// The carried pair stores a copy of the disc table next to what was read for it. The drive is read
// again only when the first or last track, the total sectors, or any track's start sector or data
// flag differ from that copy. A refresh of the same disc therefore reuses the earlier CD-Text and
// codes.
DiscTextAndCodes ProgramTrackListSource::discTextAndCodes() {
    const auto same = [](const DiscTable& a, const DiscTable& b) {
        if (a.firstTrack != b.firstTrack || a.lastTrack != b.lastTrack ||
            a.totalSectors != b.totalSectors) {
            return false;
        }
        for (std::size_t t = 0; t < a.tracks.size(); ++t) {
            if (a.tracks[t].startSector != b.tracks[t].startSector ||
                a.tracks[t].dataTrack != b.tracks[t].dataTrack) {
                return false;
            }
        }
        return true;
    };
    if (!carried_ || !same(carried_->first, discTable_)) {
        carried_.emplace(discTable_, readMethod_.ReadDiscTextAndCodes());
    }
    return carried_->second;
}

// ui_ is kept as a pointer to the interface passed in; the other collaborators are held by
// reference.
TrackListModel::TrackListModel(DiscRecord& disc, const Settings& settings, const TextTable& texts,
                               TrackListSource& source, TrackListUi& ui, const FreeSpace& freeSpace)
    : disc_(disc),
      settings_(settings),
      texts_(texts),
      source_(source),
      ui_(&ui),
      freeSpace_(freeSpace) {}

DefaultTrackNames TrackListModel::defaultNames() const {
    // Names are UTF-8; the language file's texts are in its own character set.
    return {textToUtf8(texts_.text("DefaultName"), texts_.characterSet()),
            textToUtf8(texts_.text("DefaultDataTrack"), texts_.characterSet())};
}

// Recomputes the cdplayer.ini store flag; it stays off while no disc number is known (0).
void TrackListModel::storeSettingChanged() {
    storeCdplayerEnabled_ = settings_.StoreInCdplayer_ini && disc_.cdPlayerNumber != 0;
}

// Enters the grey state: the list empties, the track range becomes 0..0, and rows() shows only
// this text. Because lastTrack becomes 0, this also ends a kShuttingDown sentinel.
void TrackListModel::showMessage(const char* text) {
    disc_.rows.clear();
    disc_.firstTrack = 0;
    disc_.lastTrack = 0;
    grey_ = true;
    message_ = text;
    statusTracks_.clear();
}

// Returns false straight away during shutdown, without touching the list or the estimates.
// Otherwise it resets the edit state, builds the list, and updates both estimates whether or not
// the build worked. The estimates come to zero in the grey state.
bool TrackListModel::refresh(bool useCdplayer) {
    if (disc_.lastTrack == DiscRecord::kShuttingDown) {
        return false;
    }
    disc_.rows.clear();
    disc_.autoQueryDue = false;
    disc_.listReady = false;
    grey_ = true;
    message_.clear();
    lastClickedRow_.reset();
    grabEnabled_ = false;
    storeCdplayerEnabled_ = false;
    namesTyped_ = false;

    // Returns true only when a disc table was read and stored; every early false leaves the model
    // grey with a message.
    const bool built = [&] {
        const int mode = source_.accessMode();
        const bool lowMemory = source_.helperStartupFailed();
        if (mode == access_mode::kNone) {
            showMessage(lowMemory ? kLowDosMemoryRow : kNoDriveRow);
            return false;
        }
        const int answer = source_.getDiskInfo();
        if (answer != kDiskInfoRead && answer != kDiskInfoReadAlso) {
            showMessage(lowMemory && mode == access_mode::kMscdex ? kLowDosMemoryRow
                                                                  : kDriveNotReadyRow);
            disc_.cdPlayerNumber = 0;
            return false;
        }
        disc_.cdPlayerNumber = source_.identifyAndStore();
        std::int32_t total = source_.getTotalTime();
        // In MSCDEX mode the start of track 1 is subtracted from the total. The last track's end
        // is then computed as the first track's start plus this total.
        if (mode == access_mode::kMscdex) {
            total -= source_.getTrackInfo(1);
        }
        const int first = source_.getLowest();
        const int last = source_.getHighest();
        // A table the records cannot hold is treated like no disc rather than indexing
        // beyond the hundred track records.
        if (first < 1 || last < first || last > DiscRecord::kMaxTrackNumber) {
            showMessage(kDriveNotReadyRow);
            disc_.cdPlayerNumber = 0;
            return false;
        }
        disc_.firstTrack = first;
        disc_.lastTrack = last;
        disc_.totalLength = total;

        const DefaultTrackNames defaults = defaultNames();
        // Every start is read before any end is computed, because a track ends one frame before
        // the next track's start.
        for (int number = first; number <= last; ++number) {
            TrackRecord& track = disc_.tracks[static_cast<std::size_t>(number)];
            track = TrackRecord{};
            disc_.typedNames[static_cast<std::size_t>(number)].clear();
            track.start = source_.getTrackInfo(number);
            track.dataTrack = source_.isDataTrack(number);
        }
        for (int number = first; number <= last; ++number) {
            TrackRecord& track = disc_.tracks[static_cast<std::size_t>(number)];
            // Example: starts 150 and 20150 with total 40000 give track 1 the end 20149 and the
            // last track the end 150 + 40000 - 1 = 40149.
            track.end = number < last
                            ? disc_.tracks[static_cast<std::size_t>(number) + 1].start - 1
                            : disc_.tracks[static_cast<std::size_t>(first)].start + total - 1;
            track.name = defaultTrackName(defaults, number, track.dataTrack);
            disc_.rows.push_back(number);
        }

        statusTracks_ =
            " " + texts_.format("TracksStatus", last - first + 1, formatPlayTime(total));
        disc_.artist.clear();
        disc_.album.clear();
        clearDiscMetadata(disc_);
        disc_.listReady = true;
        // ISRCs are taken by track number, and only for numbers inside the vector read, so a short
        // vector leaves the remaining tracks' ISRCs as cleared.
        DiscTextAndCodes carried = source_.discTextAndCodes();
        disc_.cdText = std::move(carried.cdText);
        disc_.mcn = carried.codes.mcn;
        for (int number = first; number <= last; ++number) {
            if (static_cast<std::size_t>(number) < carried.codes.isrcs.size()) {
                disc_.tracks[static_cast<std::size_t>(number)].metadata.isrc =
                    carried.codes.isrcs[static_cast<std::size_t>(number)];
            }
        }
        bool named = false;  // the user's own names (cdplayer.ini) know the disc

        // Needs a known disc number; with 0 the plain order and the default names stay.
        if (useCdplayer && settings_.StoreInCdplayer_ini && disc_.cdPlayerNumber != 0) {
            const auto isData = [this](int track) {
                return track >= 1 && track <= DiscRecord::kMaxTrackNumber &&
                       disc_.tracks[static_cast<std::size_t>(track)].dataTrack;
            };
            const CdplayerRead read = source_.readCdplayer(
                disc_.cdPlayerNumber, settings_.AutoQuery, first, last, isData, defaults);
            // Only an order holding every track of the disc once replaces the plain one.
            std::vector<int> order = read.order;
            std::vector<int> sorted = order;
            std::sort(sorted.begin(), sorted.end());
            // disc_.rows is first..last in ascending order at this point, so the stored order is
            // taken only if it is a permutation of it. A missing, duplicated or foreign track
            // number keeps the plain order.
            if (sorted == disc_.rows) {
                disc_.rows = std::move(order);
            }
            // Titles for track numbers outside the disc's range are ignored.
            for (const CdplayerTitle& title : read.titles.tracks) {
                if (title.track >= first && title.track <= last) {
                    disc_.tracks[static_cast<std::size_t>(title.track)].name = title.listName;
                }
            }
            disc_.artist = read.titles.artist.value_or(std::string());
            disc_.album = read.titles.album.value_or(std::string());
            disc_.autoQueryDue = read.autoQueryDue;
            // Only a stored artist counts as the disc being known; titles without an artist still
            // let CD-Text name the disc.
            named = read.titles.artist.has_value();
        }
        // CD-Text names a disc no other source knows.
        if (!named && disc_.cdText) {
            disc_.namesFromCdText = applyCdTextNames(cdTextNames(*disc_.cdText), disc_);
        }
        // Data tracks are never preselected, even with SelectAllTrack set.
        for (int number : disc_.rows) {
            TrackRecord& track = disc_.tracks[static_cast<std::size_t>(number)];
            track.selected = settings_.SelectAllTrack && !track.dataTrack;
        }
        storeCdplayerEnabled_ = settings_.StoreInCdplayer_ini && disc_.cdPlayerNumber != 0;
        grey_ = false;
        return true;
    }();

    updateTimeEstimate();
    updateDiskSpaceEstimate(false);
    return built;
}

// Takes the default names of the previous language. Tracks whose name still equals the old default
// get the new default, and renamed tracks keep their names.
void TrackListModel::textsChanged(const DefaultTrackNames& previous) {
    if (grey_) {
        return;
    }
    const DefaultTrackNames now = defaultNames();
    for (int number : disc_.rows) {
        TrackRecord& track = disc_.tracks[static_cast<std::size_t>(number)];
        if (track.name == defaultTrackName(previous, number, track.dataTrack)) {
            track.name = defaultTrackName(now, number, track.dataTrack);
        }
    }
    statusTracks_ = " " + texts_.format("TracksStatus", disc_.lastTrack - disc_.firstTrack + 1,
                                        formatPlayTime(disc_.totalLength));
    updateTimeEstimate();
    updateDiskSpaceEstimate(false);
}

// Rebuilds each row's information text from its stored results, for example after a language or
// setting change.
void TrackListModel::rebuildInformation() {
    if (grey_) {
        return;
    }
    for (int number : disc_.rows) {
        TrackRecord& track = disc_.tracks[static_cast<std::size_t>(number)];
        track.information = trackInformationText(texts_, settings_, track.results);
    }
}

// The sentinel in lastTrack is what refresh, discArrived and the estimate updates test for. The
// list is marked not ready.
void TrackListModel::shutDown() {
    disc_.lastTrack = DiscRecord::kShuttingDown;
    disc_.listReady = false;
}

// The default decision asks for no refresh. That is returned while shutting down, while a grab,
// copy or playback runs, or while the copying window or MP3 settings are open.
DiscArrivalDecision TrackListModel::discArrived(const DiscArrivalState& state) {
    DiscArrivalDecision decision;
    if (disc_.lastTrack == DiscRecord::kShuttingDown || state.grabRunning || state.copyRunning ||
        state.playing || state.copyingWindowVisible || state.mp3SettingsOpen) {
        return decision;
    }
    // A list that shows no disc always takes the new one; otherwise only a changed disc.
    if (!grey_ && source_.discUnchanged()) {
        return decision;
    }
    decision.refresh = true;
    // An open CDDB query has to be aborted before the caller refreshes.
    decision.abortCddbQueryFirst = state.cddbQueryOpen;
    return decision;
}

// The grey state always shows exactly one row, the message.
std::size_t TrackListModel::rowCount() const {
    return grey_ ? 1 : disc_.rows.size();
}

// In the grey state the single row carries only the message as its name.
std::vector<TrackRow> TrackListModel::rows() const {
    std::vector<TrackRow> result;
    if (grey_) {
        TrackRow row;
        row.name = message_;
        result.push_back(row);
        return result;
    }
    for (int number : disc_.rows) {
        const TrackRecord& track = disc_.tracks[static_cast<std::size_t>(number)];
        TrackRow row;
        row.trackNumber = number;
        row.name = track.name;
        row.time = formatPlayTime(track.frames());
        row.size = formatWaveSize(track.frames());
        row.information = track.information;
        row.selected = track.selected;
        row.dataTrack = track.dataTrack;
        result.push_back(std::move(row));
    }
    return result;
}

// Returns 0 both for the grey state and for a row past the end.
int TrackListModel::trackNumberAtRow(std::size_t row) const {
    return !grey_ && row < disc_.rows.size() ? disc_.rows[row] : 0;
}

// Data tracks can never be selected.
bool TrackListModel::selectable(std::size_t row) const {
    return !grey_ && row < disc_.rows.size() && !disc_.trackAtRow(row).dataTrack;
}

// The clicked row's new state (the opposite of its current one) is applied to the whole range
// between the clicked row and the last clicked row. For example, with row 2 last clicked and row 5
// clicked with Shift while unselected, rows 2 to 5 become selected, except data tracks.
void TrackListModel::toggle(std::size_t row, bool shift) {
    if (grey_ || row >= disc_.rows.size()) {
        return;
    }
    const bool state = !disc_.trackAtRow(row).selected;
    std::size_t from = row;
    std::size_t to = row;
    if (shift && lastClickedRow_ && *lastClickedRow_ < disc_.rows.size()) {
        from = std::min(row, *lastClickedRow_);
        to = std::max(row, *lastClickedRow_);
    }
    for (std::size_t r = from; r <= to; ++r) {
        if (selectable(r)) {
            disc_.trackAtRow(r).selected = state;
        }
    }
    // The clicked row becomes the anchor for the next shift-click.
    lastClickedRow_ = row;
    selectionChanged();
}

// Sets the shift-click anchor without changing any selection.
void TrackListModel::rowClicked(std::size_t row) {
    if (!grey_ && row < disc_.rows.size()) {
        lastClickedRow_ = row;
    }
}

void TrackListModel::selectAll() {
    if (grey_) {
        return;
    }
    for (std::size_t r = 0; r < disc_.rows.size(); ++r) {
        if (selectable(r)) {
            disc_.trackAtRow(r).selected = true;
        }
    }
    selectionChanged();
}

void TrackListModel::selectNone() {
    if (grey_) {
        return;
    }
    for (std::size_t r = 0; r < disc_.rows.size(); ++r) {
        disc_.trackAtRow(r).selected = false;
    }
    selectionChanged();
}

// Selects every row holding this track number. In the grey state no row matches because selectable
// is false, yet the estimates are still recomputed.
void TrackListModel::selectTrack(int trackNumber) {
    for (std::size_t r = 0; r < disc_.rows.size(); ++r) {
        if (trackNumberAtRow(r) == trackNumber && selectable(r)) {
            disc_.trackAtRow(r).selected = true;
        }
    }
    selectionChanged();
}

std::size_t TrackListModel::selectedCount() const {
    if (grey_) {
        return 0;
    }
    return static_cast<std::size_t>(std::count_if(
        disc_.rows.begin(), disc_.rows.end(),
        [this](int number) { return disc_.tracks[static_cast<std::size_t>(number)].selected; }));
}

void TrackListModel::selectionChanged() {
    updateTimeEstimate();
    updateDiskSpaceEstimate(false);
}

// Nothing is accepted while canEdit() is false or the row does not exist. An empty text is stored
// as kEmptyTrackName, and the text is also kept in typedNames under the track's number.
RenameResult TrackListModel::rename(std::size_t row, std::string_view text) {
    RenameResult result;
    if (!canEdit() || row >= disc_.rows.size()) {
        return result;
    }
    result.accepted = true;
    // Renaming a track to the name it already has does not count as typed.
    namesTyped_ = namesTyped_ || disc_.trackAtRow(row).name != text;
    result.submissionTitle = text.empty() ? std::string(kEmptyTrackName) : std::string(text);
    // The name stays as typed; only a file named after it gets "-" for the nine
    // characters, which the notice tells.
    const int count = replaceCounting(result.submissionTitle).second;
    result.name = result.submissionTitle;
    disc_.trackAtRow(row).name = result.name;
    disc_.typedNames[static_cast<std::size_t>(disc_.rows[row])] = result.submissionTitle;
    if (count > 0) {
        result.replaced = true;
        result.message = texts_.format("InvalidName", '"');
        result.title = std::string(texts_.text("InvalidTrNameTitle"));
        ui_->showNotice(result.message, result.title);
    }
    return result;
}

// Shared by the artist and album fields; target is the DiscRecord field that receives the text.
FieldResult TrackListModel::fieldChanged(std::string_view text, std::string& target) {
    FieldResult result;
    // The text stays as typed; a beep for each of the nine characters just added, which a
    // file named after it gets as "-".
    const int count = std::max(0, replaceCounting(text).second - replaceCounting(target).second);
    result.text = std::string(text);
    result.replacedCount = count;
    result.tagText = std::string(firstCharacters(result.text, kTagFieldLength));
    // Edits made while the list is grey do not mark names as typed.
    namesTyped_ = namesTyped_ || (!grey_ && target != result.text);
    target = result.text;
    for (int i = 0; i < count; ++i) {
        ui_->beep();
    }
    return result;
}

FieldResult TrackListModel::artistChanged(std::string_view text) {
    return fieldChanged(text, disc_.artist);
}

FieldResult TrackListModel::albumChanged(std::string_view text) {
    return fieldChanged(text, disc_.album);
}

// A missing targetRow means a drop below the last row. An offset past kDropAfterOffset inserts
// after the target row, and any other offset inserts before it.
std::optional<std::size_t> TrackListModel::moveByDrop(std::size_t fromRow,
                                                      std::optional<std::size_t> targetRow,
                                                      int offsetInRow) {
    const std::size_t count = disc_.rows.size();
    if (!canEdit() || fromRow >= count || (targetRow && *targetRow >= count)) {
        return std::nullopt;
    }
    // The insertion point among the rows as they stand before the move.
    std::size_t insertAt = count;
    if (targetRow) {
        insertAt = offsetInRow > kDropAfterOffset ? *targetRow + 1 : *targetRow;
    }
    // The insertion point is counted before the row is removed, so it moves down by one when it
    // lies past fromRow. For example, with five rows, dropping row 1 after row 3 gives insertAt 4
    // and destination 3. Dropping row 1 before row 2 gives destination 1, which is no move.
    std::size_t destination = insertAt > fromRow ? insertAt - 1 : insertAt;
    if (destination == fromRow) {
        return std::nullopt;
    }
    const int track = disc_.rows[fromRow];
    disc_.rows.erase(disc_.rows.begin() + static_cast<std::ptrdiff_t>(fromRow));
    disc_.rows.insert(disc_.rows.begin() + static_cast<std::ptrdiff_t>(destination), track);
    lastClickedRow_.reset();
    // The rows done by a job and the disk estimate follow list order.
    updateDiskSpaceEstimate(false);
    return destination;
}

// Each position i from the first to the second-to-last is swapped with the row pick(i, last)
// chooses. The pick is clamped to i..last, so any value it returns stays in range.
bool TrackListModel::shuffle(const std::function<std::size_t(std::size_t, std::size_t)>& pick) {
    if (!canEdit()) {
        return false;
    }
    const std::size_t last = disc_.rows.size() - 1;
    for (std::size_t i = 0; i < last; ++i) {
        const std::size_t j = std::clamp(pick(i, last), i, last);
        std::swap(disc_.rows[i], disc_.rows[j]);
    }
    lastClickedRow_.reset();
    updateDiskSpaceEstimate(false);
    return true;
}

// Moving up drops the row before the row above it; moving down drops it after the row below it.
// For example, row 2 moved down gets target 3, insertAt 4 and destination 3. Rows at the list's
// edge do not move.
std::optional<std::size_t> TrackListModel::moveRow(std::size_t fromRow, int step) {
    if (step < 0 && fromRow > 0) {
        return moveByDrop(fromRow, fromRow - 1, 0);
    }
    if (step > 0 && fromRow + 1 < disc_.rows.size()) {
        return moveByDrop(fromRow, fromRow + 1, kDropAfterOffset + 1);
    }
    return std::nullopt;
}

// The grey state shows zero seconds; the job argument says how far a running grab has come.
void TrackListModel::updateTimeEstimate(const TimeEstimateJob& job) {
    if (disc_.lastTrack == DiscRecord::kShuttingDown) {
        return;
    }
    const std::int64_t seconds =
        grey_ ? 0 : estimateSecondsLeft(disc_, settings_, directEncodeActive_, job);
    statusTimeLeft_ = formatTimeLeft(texts_, seconds);
}

// Returns true unless a warning was asked for and shown; then it returns the user's yes/no answer.
// During shutdown it returns true without recomputing.
bool TrackListModel::updateDiskSpaceEstimate(bool warn) {
    if (disc_.lastTrack == DiscRecord::kShuttingDown) {
        return true;
    }
    if (grey_) {
        diskSpace_ = DiskSpaceEstimate{};
    } else {
        diskSpace_ = estimateDiskSpace(disc_, settings_, directEncodeActive_,
                                       freeSpace_.freeBytes(settings_.DestinationDirectory));
    }
    statusDisk_ = formatDiskNeeded(texts_, diskSpace_);
    // A selection always enables the commands, even where the estimate comes to 0 bytes
    // (a codec format without a bitrate in its name, tracks under a second long).
    grabEnabled_ = diskSpace_.sum != 0 || selectedCount() > 0;
    // Without a figure for the free space there is nothing to warn about.
    if (warn && diskSpace_.freeKnown && diskSpace_.neededMb > diskSpace_.freeMb) {
        return ui_->askYesNo(
            texts_.format("InsuffDiskSpace", diskSpace_.neededMb, diskSpace_.freeMb),
            std::string(texts_.text("InsuffDiskTitle")));
    }
    return true;
}

}  // namespace ps
