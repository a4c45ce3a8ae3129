#include "demux/FLVDemuxer.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace fs = boost::filesystem;

namespace Ravik {

namespace {

// Source extensions that collide with the names of the program's own outputs.
const char* const outputExtensions[] = {".mp3", ".264", ".aac", ".spx", ".txt"};

const std::size_t inputBufferSize = 128 * 1024;

const int tagHeaderSize = 11;
const std::uint8_t audioTag = 8;
const std::uint8_t videoTag = 9;
const int videoInfoFrame = 5;

std::string FileName(const std::string& path)
{
    return fs::path(path).filename().string();
}

// From the last "." of the file name to its end; empty without a ".".
std::string Extension(const std::string& fileName)
{
    const std::size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? std::string() : fileName.substr(dot);
}

// The file name up to its last "."; the whole name without a ".".
std::string Stem(const std::string& fileName)
{
    const std::size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

std::uint32_t BigEndian(const std::uint8_t* bytes, int size)
{
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

} // namespace

FLVDemuxer::FLVDemuxer(const std::string& sourcePath)
    : sourcePath(sourcePath),
      outputDirectory(fs::path(sourcePath).parent_path().string()),
      inputBuffer(inputBufferSize),
      fileLength(fs::file_size(sourcePath))
{
    // Unbuffered, so that each refill reads straight into inputBuffer; this must be
    // set before the file is opened to take effect.
    input.rdbuf()->pubsetbuf(nullptr, 0);
    input.open(sourcePath, std::ios::in | std::ios::binary);
}

FLVDemuxer::~FLVDemuxer()
{
    warnings.clear();
    videoTimestamps.clear();
    timecodeLog.reset();
    videoWriter.reset();
    audioWriter.reset();
    input.close();
}

void FLVDemuxer::Demux(bool extractAudio, bool extractVideo, bool extractTimecodes,
                       const OverwriteQuery& overwriteQuery)
{
    outputBasePath = (fs::path(outputDirectory) / Stem(FileName(sourcePath))).string();
    this->overwriteQuery = overwriteQuery;
    this->extractAudio = extractAudio;
    this->extractVideo = extractVideo;
    this->extractTimecodes = extractTimecodes;
    videoTimestamps.clear();
    Seek(0);

    // Refusals come before any tag is read, so a refused file leaves no output behind.
    CheckSignature();
    CheckExtension();
    CheckOutputDirectory();

    ReadUInt8(); // type flags: the tags themselves say what is there
    const std::uint32_t dataOffset = ReadUInt32();
    Seek(dataOffset);
    ReadUInt32(); // first previous-tag-size field

    while (position < fileLength) {
        if (!ReadTag()) {
            break;
        }
        if (static_cast<std::int64_t>(fileLength - position) < 4) {
            break;
        }
        ReadUInt32(); // previous-tag-size field
    }

    averageFrameRate = CalculateAverageFrameRate(videoTimestamps);
    trueFrameRate = CalculateTrueFrameRate(videoTimestamps);
    FinishWriters(averageFrameRate);
}

void FLVDemuxer::CheckSignature()
{
    static const std::uint8_t flvSignature[4] = {0x46, 0x4C, 0x56, 0x01}; // "FLV", version 1
    static const std::uint8_t mp4Signature[4] = {0x66, 0x74, 0x79, 0x70}; // "ftyp"
    std::uint8_t bytes[4] = {0, 0, 0, 0};
    if (fileLength >= 4) {
        ReadRaw(bytes, 4);
        if (std::memcmp(bytes, flvSignature, 4) == 0) {
            return;
        }
    }
    if (fileLength >= 8) {
        std::fill(bytes, bytes + 4, 0);
        ReadRaw(bytes, 4);
        if (std::memcmp(bytes, mp4Signature, 4) == 0) {
            throw std::runtime_error("This is a MP4 file. YAMB or MP4Box can be used to extract streams.");
        }
    }
    throw std::runtime_error("This isn't a FLV file.");
}

void FLVDemuxer::CheckExtension() const
{
    const std::string extension = Extension(FileName(sourcePath));
    for (const char* outputExtension : outputExtensions) {
        if (extension == outputExtension) {
            throw std::runtime_error("Please change the extension of this FLV file.");
        }
    }
}

void FLVDemuxer::CheckOutputDirectory() const
{
    if (!fs::is_directory(fs::status(outputDirectory))) {
        throw std::runtime_error("Output directory doesn't exist.");
    }
}

// Reads one tag; false when no complete tag is left, which ends the walk.
bool FLVDemuxer::ReadTag()
{
    if (static_cast<std::int64_t>(fileLength - position) < tagHeaderSize) {
        return false;
    }
    // type (1), data size (3), timestamp (3), timestamp extension (1), stream id (3)
    std::uint8_t spare[tagHeaderSize];
    const std::uint8_t* header = ReadInPlace(spare, tagHeaderSize);
    const std::uint8_t tagType = header[0];
    const std::uint32_t dataSize = BigEndian(header + 1, 3);
    const std::uint32_t timestamp = (static_cast<std::uint32_t>(header[7]) << 24) | BigEndian(header + 4, 3);

    if (dataSize == 0) {
        return true;
    }
    if (static_cast<std::int64_t>(fileLength - position) < static_cast<std::int64_t>(dataSize)) {
        return false;
    }
    const std::uint8_t firstByte = ReadUInt8();
    ReadBytes(payload, dataSize - 1);

    if (tagType == audioTag) {
        if (!audioWriter) {
            audioWriter = extractAudio ? CreateAudioWriter(firstByte) : std::make_unique<DummyAudioWriter>();
        }
        audioWriter->WritePacket(payload, timestamp);
    } else if (tagType == videoTag) {
        const int frameType = firstByte >> 4;
        if (frameType == videoInfoFrame) {
            return true;
        }
        if (!videoWriter) {
            videoWriter = extractVideo ? CreateVideoWriter(firstByte) : std::make_unique<DummyVideoWriter>();
        }
        if (!timecodeLog) {
            CreateTimecodeLog();
        }
        videoTimestamps.push_back(timestamp);
        videoWriter->WritePacket(payload, timestamp, frameType);
        timecodeLog->WriteTimecode(timestamp);
    }
    return true;
}

void FLVDemuxer::CreateTimecodeLog()
{
    const std::string path = outputBasePath + ".txt";
    const bool write = extractTimecodes && CanWriteFile(path);
    timecodeLog = std::make_unique<TimecodeLog>(write ? path : std::string());
}

void FLVDemuxer::FinishWriters(URational rate)
{
    if (videoWriter) {
        videoWriter->Finish(IsUndetermined(rate) ? URational{25, 1} : rate);
        videoWriter.reset();
    }
    if (audioWriter) {
        audioWriter->Finish();
        audioWriter.reset();
    }
    if (timecodeLog) {
        timecodeLog->Close();
        timecodeLog.reset();
    }
}

void FLVDemuxer::Seek(std::uint64_t offset)
{
    input.clear();
    input.seekg(static_cast<std::streamoff>(offset));
    bufferStart = 0;
    bufferEnd = 0;
    position = offset;
}

bool FLVDemuxer::FillInputBuffer()
{
    const std::streamsize got =
        input.rdbuf()->sgetn(reinterpret_cast<char*>(inputBuffer.Data()), static_cast<std::streamsize>(inputBuffer.Size()));
    bufferStart = 0;
    bufferEnd = got > 0 ? static_cast<std::size_t>(got) : 0;
    return bufferEnd != 0;
}

// Every read advances position by what it asks for; missing bytes read as 0.
void FLVDemuxer::ReadRaw(std::uint8_t* data, std::uint32_t count)
{
    position += count;
    // The usual case, kept small enough to inline: the bytes are all buffered.
    if (count <= bufferEnd - bufferStart) {
        std::memcpy(data, inputBuffer.Data() + bufferStart, count);
        bufferStart += count;
        return;
    }
    ReadAcrossRefills(data, count);
}

void FLVDemuxer::ReadAcrossRefills(std::uint8_t* data, std::uint32_t count)
{
    while (count != 0) {
        if (bufferStart == bufferEnd && !FillInputBuffer()) {
            std::memset(data, 0, count);
            return;
        }
        const std::uint32_t piece = static_cast<std::uint32_t>(std::min<std::size_t>(count, bufferEnd - bufferStart));
        std::memcpy(data, inputBuffer.Data() + bufferStart, piece);
        bufferStart += piece;
        data += piece;
        count -= piece;
    }
}

const std::uint8_t* FLVDemuxer::ReadInPlace(std::uint8_t* spare, std::uint32_t count)
{
    if (count <= bufferEnd - bufferStart) {
        const std::uint8_t* bytes = inputBuffer.Data() + bufferStart;
        bufferStart += count;
        position += count;
        return bytes;
    }
    ReadRaw(spare, count);
    return spare;
}

std::uint8_t FLVDemuxer::ReadUInt8()
{
    std::uint8_t value = 0;
    ReadRaw(&value, 1);
    return value;
}

std::uint32_t FLVDemuxer::ReadUInt32()
{
    std::uint8_t bytes[4] = {};
    ReadRaw(bytes, 4);
    return BigEndian(bytes, 4);
}

// The vector is emptied and appended to from inputBuffer, never resized up first:
// growing its size within the capacity would zero-fill every byte about to be read.
void FLVDemuxer::ReadBytes(ByteVector& bytes, std::uint32_t count)
{
    position += count;
    // The usual case: the bytes are all buffered.
    if (count <= bufferEnd - bufferStart) {
        const std::uint8_t* from = inputBuffer.Data() + bufferStart;
        bytes.assign(from, from + count);
        bufferStart += count;
        return;
    }
    bytes.clear();
    if (bytes.capacity() < count) {
        bytes.reserve(std::max<std::size_t>(count, bytes.capacity() * 2));
    }
    std::uint32_t left = count;
    while (left != 0) {
        if (bufferStart == bufferEnd && !FillInputBuffer()) {
            break;
        }
        const std::uint32_t piece = static_cast<std::uint32_t>(std::min<std::size_t>(left, bufferEnd - bufferStart));
        const std::uint8_t* from = inputBuffer.Data() + bufferStart;
        bytes.insert(bytes.end(), from, from + piece);
        bufferStart += piece;
        left -= piece;
    }
    bytes.resize(count); // bytes past the end of input are 0
}

} // namespace Ravik
