#pragma once

#include "demux/TrackSummary.h"
#include "util/Digest.h"
#include "util/URational.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Ravik {

class FLVDemuxer;
class JsonWriter;

// The sections of the report's JSON document that describe what the demuxer did: one
// function per key, each writing its key and value.
namespace ReportSections {

// ffprobe's name for a track's codec where it has one, so that the two can be compared.
std::string CodecName(bool video, const TrackSummary::Codec& track);
// "2024-05-01T12:00:00.000000000Z" for nanoseconds since the epoch.
std::string Iso8601(std::int64_t nanoseconds);

// The size of an output file of the run, -1 when there is no regular file at its path.
using OutputBytes = std::function<std::int64_t(const std::string& path)>;
// The size of the regular file at path in the folder open at folder, whose paths start with
// prefix; -1 when there is none, or when path lies elsewhere.
std::int64_t FileBytesIn(int folder, const std::string& prefix, const std::string& path);

// "path": the bytes of path as UTF-8 text; a path that is not UTF-8 has each byte as the
// Latin-1 character of its value, and "pathUtf8": false after it, so that a reader gets
// the bytes back.
void WritePath(JsonWriter& json, const std::string& path);
// key: a frame rate as numerator, denominator and value, or null.
void WriteRate(JsonWriter& json, const std::string& key, const URational& rate);
// "tracks": every track with its outputs; outputsKept: false when the run removed them.
void WriteTracks(JsonWriter& json, const FLVDemuxer& demuxer, bool outputsKept, const OutputBytes& bytes);
// "containers": every container file (--mkv) with its tracks.
void WriteContainers(JsonWriter& json, const FLVDemuxer* demuxer, bool outputsKept, const OutputBytes& bytes);
// The caption channels that held text (-c, --mkv), and their .cc.srt files.
void WriteCaptions(JsonWriter& json, const FLVDemuxer* demuxer, bool outputsKept, const OutputBytes& bytes);
// "warnings" and "recovery".
void WriteWarnings(JsonWriter& json, const FLVDemuxer& demuxer);
// "metadata": the first onMetaData tag's claims against the tags, with -m; null without.
void WriteMetadata(JsonWriter& json, const FLVDemuxer* demuxer);
// "details" of a track: what its packets state of the codec, and how regular its
// pictures' steps are; null where the run did not look (StreamDetails).
void WriteDetails(JsonWriter& json, const FLVDemuxer& demuxer, const TrackSummary& track);
// "scriptData": the script data in a few facts; null where the run did not look.
void WriteScriptDetails(JsonWriter& json, const FLVDemuxer* demuxer);
// "checksums" with --checksum (algorithm not empty), else null.
void WriteChecksums(JsonWriter& json, const std::string& algorithm, const std::string& list,
                    const std::vector<DigestLog::Entry>& files);

} // namespace ReportSections
} // namespace Ravik
