/*
 * Writes a FileTagSet's fields and front-cover picture into an audio file with TagLib, then
 * flushes the file to disk. The format in the set picks the save path. Merged folds the set's
 * fields into the file's existing properties, replacing only the names the set carries. MPEG gets
 * an ID3v2 tag in which the MusicBrainz identifiers are hand-built TXXX frames, while FLAC, Ogg
 * Vorbis and Ogg Opus get Vorbis comments with a FLAC picture block. An Unknown format returns
 * NotTaggable before the file is opened; a failed open, save or flush gives Failed.
 */
#include "platform/linux/taglib_tag_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

namespace ps {
namespace {

TagLib::String Utf8(const std::string& text) {
    return TagLib::String(text, TagLib::String::UTF8);
}

// Fields written as ID3v2 TXXX frames by hand, each with the second string as the frame's
// description.
const std::pair<const char*, const char*> kMusicBrainzTxxx[] = {
    {"MUSICBRAINZ_ALBUMID", "MusicBrainz Album Id"},
    {"MUSICBRAINZ_ARTISTID", "MusicBrainz Artist Id"},
    {"MUSICBRAINZ_ALBUMARTISTID", "MusicBrainz Album Artist Id"},
    {"MUSICBRAINZ_RELEASEGROUPID", "MusicBrainz Release Group Id"},
    {"MUSICBRAINZ_RELEASETRACKID", "MusicBrainz Release Track Id"},
    {"MUSICBRAINZ_DISCID", "MusicBrainz Disc Id"},
};

// Our fields replace those of the same name; the rest (the encoder's own) stay.
TagLib::PropertyMap Merged(const TagLib::PropertyMap& existing, const FileTagSet& tags, bool id3) {
    // Repeated names become one list in the order given, so two ARTIST fields become a single
    // two-value entry that replaces the file's ARTIST.
    std::map<std::string, std::vector<std::string>> named;
    for (const auto& [name, value] : tags.fields) {
        named[name].push_back(value);
    }
    // ID3v2 keeps the totals inside TRCK and TPOS ("3/12").
    if (id3) {
        for (const auto& [number, total] :
             {std::pair{"TRACKNUMBER", "TRACKTOTAL"}, std::pair{"DISCNUMBER", "DISCTOTAL"}}) {
            const auto n = named.find(number);
            const auto t = named.find(total);
            // Only the first value of each is joined: TRACKNUMBER "3" and TRACKTOTAL "12" become
            // TRACKNUMBER "3/12".
            if (n != named.end() && t != named.end() && !n->second.empty() && !t->second.empty()) {
                n->second.front() += "/" + t->second.front();
            }
            // The total is erased whether or not it was joined, so a total without a number is
            // dropped, and the ID3v2 tag never gets a separate TRACKTOTAL or DISCTOTAL.
            if (t != named.end()) {
                named.erase(t);
            }
        }
    }
    TagLib::PropertyMap map = existing;
    for (const auto& [name, values] : named) {
        TagLib::StringList list;
        for (const std::string& value : values) {
            list.append(Utf8(value));
        }
        // replace swaps the whole value list for that name; every property the set does not name
        // stays as the file had it.
        map.replace(Utf8(name), list);
    }
    return map;
}

// Allocated with new and handed straight to addPicture, with no delete here.
TagLib::FLAC::Picture* FlacPicture(const EmbeddedPicture& picture) {
    auto* block = new TagLib::FLAC::Picture;
    block->setType(TagLib::FLAC::Picture::FrontCover);
    block->setMimeType(Utf8(picture.mimeType));
    block->setData(TagLib::ByteVector(reinterpret_cast<const char*>(picture.data.data()),
                                      static_cast<unsigned>(picture.data.size())));
    return block;
}

void SetXiph(TagLib::Ogg::XiphComment* comment, const FileTagSet& tags) {
    comment->setProperties(Merged(comment->properties(), tags, false));
    // An empty picture leaves the file's pictures alone; a non-empty one replaces all of them with
    // this single front cover.
    if (!tags.picture.empty()) {
        comment->removeAllPictures();
        comment->addPicture(FlacPicture(tags.picture));
    }
}

bool SaveMpeg(const std::string& path, const FileTagSet& tags) {
    // false skips reading the audio properties, since only the tags are needed.
    TagLib::MPEG::File file(path.c_str(), false);
    if (!file.isValid()) {
        return false;
    }
    // When the set asks for no ID3v2 tag, the file is not saved, yet it counts as saved, so Commit
    // still runs on it.
    if (!tags.id3v2) {
        return true;
    }
    // true creates an ID3v2 tag when the file has none.
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    TagLib::PropertyMap map = Merged(tag->properties(), tags, true);
    // Dropped from the map so that setProperties leaves these keys to the hand-built frames below.
    for (const auto& [key, description] : kMusicBrainzTxxx) {
        map.erase(key);
    }
    tag->setProperties(map);
    // TagLib would spell these descriptions in capitals; taggers write and look for these.
    for (const auto& [key, description] : kMusicBrainzTxxx) {
        // Only the first field of each key is written, giving at most one frame per key.
        const auto value =
            std::find_if(tags.fields.begin(), tags.fields.end(),
                         [key = key](const auto& field) { return field.first == key; });
        if (value != tags.fields.end()) {
            auto* frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8);
            frame->setDescription(description);
            frame->setText(Utf8(value->second));
            tag->addFrame(frame);
        }
    }
    if (!tags.picture.empty()) {
        // Old APIC frames are removed first, so the tag ends up with one front cover.
        tag->removeFrames("APIC");
        auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
        frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        frame->setMimeType(Utf8(tags.picture.mimeType));
        frame->setTextEncoding(TagLib::String::UTF8);
        frame->setPicture(
            TagLib::ByteVector(reinterpret_cast<const char*>(tags.picture.data.data()),
                               static_cast<unsigned>(tags.picture.data.size())));
        tag->addFrame(frame);
    }
    // ID3v2 only: the ID3v1 tag at the end stays exactly as it was written.
    return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4,
                     TagLib::File::DoNotDuplicate);
}

bool SaveFlac(const std::string& path, const FileTagSet& tags) {
    TagLib::FLAC::File file(path.c_str(), false);
    if (!file.isValid()) {
        return false;
    }
    // true creates a Vorbis comment block when the file has none.
    TagLib::Ogg::XiphComment* comment = file.xiphComment(true);
    comment->setProperties(Merged(comment->properties(), tags, false));
    if (!tags.picture.empty()) {
        file.removePictures();
        file.addPicture(FlacPicture(tags.picture));
    }
    return file.save();
}

template <typename OggFile>
bool SaveOgg(const std::string& path, const FileTagSet& tags) {
    OggFile file(path.c_str(), false);
    // A file without a comment header fails here instead of reaching SetXiph with a null pointer.
    if (!file.isValid() || file.tag() == nullptr) {
        return false;
    }
    SetXiph(file.tag(), tags);
    return file.save();
}

// Flushes the saved file to disk through a fresh read-only descriptor. A failed open, fsync or
// close makes it false.
bool Commit(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // close runs even after a failed fsync, so the descriptor is never left open.
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

class TagLibTagWriter final : public TagWriter {
  public:
    Result write(const std::string& path, const FileTagSet& tags) override {
        bool saved = false;
        switch (tags.format) {
            case TaggedFormat::Unknown:
                return Result::NotTaggable;
            case TaggedFormat::Mpeg:
                saved = SaveMpeg(path, tags);
                break;
            case TaggedFormat::Flac:
                saved = SaveFlac(path, tags);
                break;
            case TaggedFormat::OggVorbis:
                saved = SaveOgg<TagLib::Ogg::Vorbis::File>(path, tags);
                break;
            case TaggedFormat::OggOpus:
                saved = SaveOgg<TagLib::Ogg::Opus::File>(path, tags);
                break;
        }
        // Commit runs only after a successful save.
        return saved && Commit(path) ? Result::Written : Result::Failed;
    }
};

}  // namespace

std::unique_ptr<TagWriter> MakeTagLibTagWriter() {
    return std::make_unique<TagLibTagWriter>();
}

}  // namespace ps
