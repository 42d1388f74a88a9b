"""Prints the tags of an audio file as mutagen reads them, one NAME=value a line.

ID3 frames are named by their Vorbis comment equivalent (TXXX by its description);
pictures print as PICTURE=<mime>. Exits 1 when an ID3v2 text frame is not UTF-8.
"""
import base64
import sys

import mutagen
from mutagen.flac import Picture
from mutagen.id3 import ID3

ID3_NAMES = {"TIT2": "TITLE", "TPE1": "ARTIST", "TALB": "ALBUM", "TPE2": "ALBUMARTIST",
             "TRCK": "TRACKNUMBER", "TPOS": "DISCNUMBER", "TDRC": "DATE", "TCON": "GENRE",
             "TSRC": "ISRC"}

audio = mutagen.File(sys.argv[1])
lines = []
if isinstance(audio.tags, ID3):
    lines.append("ID3VERSION=2.%d" % audio.tags.version[1])
    for frame in audio.tags.values():
        if hasattr(frame, "encoding") and frame.FrameID != "APIC" and frame.encoding != 3:
            sys.exit(1)
        if frame.FrameID in ID3_NAMES:
            lines.append("%s=%s" % (ID3_NAMES[frame.FrameID], frame.text[0]))
        elif frame.FrameID == "TXXX":
            lines.append("%s=%s" % (frame.desc, frame.text[0]))
        elif frame.FrameID == "COMM":
            lines.append("COMMENT=%s" % frame.text[0])
        elif frame.FrameID == "UFID" and frame.owner == "http://musicbrainz.org":
            lines.append("MUSICBRAINZ_TRACKID=%s" % frame.data.decode())
        elif frame.FrameID == "APIC":
            lines.append("PICTURE=%s" % frame.mime)
else:
    for name, value in audio.tags:
        if name.upper() == "METADATA_BLOCK_PICTURE":
            lines.append("PICTURE=%s" % Picture(base64.b64decode(value)).mime)
        else:
            lines.append("%s=%s" % (name.upper(), value))
    for picture in getattr(audio, "pictures", []):
        lines.append("PICTURE=%s" % picture.mime)
sys.stdout.write("".join(line + "\n" for line in lines))
