#pragma once

#include "Control/sound/IEncoder.h"
#include "Platform/acm/AcmStream.h"
#include "Platform/file/AtomicFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sonkara {

// Writes a RIFF WAVE file in a target format: PCM handed to Encode is converted block by
// block and written behind room reserved for the header, which DeInit fills in. Samples
// that are already in their final format (float, extensible) are written as they come
// under the caller's own format record (InitOwnFormat).
//
// The file is written under a temporary name beside the destination and moved over it by
// DeInit once the header is written and the data flushed, so a failed or interrupted save
// never damages an earlier file of that name (which may be the very file being read).
// The blocks are gathered into large writes; a write that fails makes the Encode that
// reaches it, and in any case DeInit, return SOUND_BAD_FILE, and leaves the destination
// untouched. A pipe or a device is written straight through: its header comes first,
// with the sizes that ExpectSourceBytes announced.
class EncWAV final : public IEncoder {
public:
    // `io` replaces the file system calls of a save (tests); null means the real ones.
    explicit EncWAV(std::unique_ptr<platform::AtomicFileIo> io = nullptr);
    ~EncWAV() override;
    EncWAV(const EncWAV&) = delete;
    EncWAV& operator=(const EncWAV&) = delete;

    void SetFormatX(std::int32_t lSampleRate, std::int16_t nChannels, std::int16_t nBitsPerSample);
    void SetFormat(const void* ptr, std::int32_t bytes);
    bool WriteWAVHeader() const { return WriteHeader; }
    void SetWriteWAVHeader(bool value) { WriteHeader = value; }

    void SetTitle(const std::string& value) override { Title_ = value; }
    std::string Title() const override { return Title_; }
    void SetAlbum(const std::string& value) override { Album_ = value; }
    std::string Album() const override { return Album_; }
    void SetArtist(const std::string& value) override { Artist_ = value; }
    std::string Artist() const override { return Artist_; }
    void SetSongYear(const std::string& value) override { SongYear_ = value; }
    std::string SongYear() const override { return SongYear_; }
    void SetGenre(const std::string& value) override { Genre_ = value; }
    std::string Genre() const override { return Genre_; }
    void SetComment(const std::string& value) override { Comment_ = value; }
    std::string Comment() const override { return Comment_; }
    void SetTrackNr(const std::string& value) override { TrackNr_ = value; }
    std::string TrackNr() const override { return TrackNr_; }
    void SetEncodedBy(const std::string& value) override { EncodedBy_ = value; }
    std::string EncodedBy() const override { return EncodedBy_; }
    void SetLinkTo(const std::string& value) override { LinkTo_ = value; }
    std::string LinkTo() const override { return LinkTo_; }
    void SetCopyright(const std::string& value) override { Copyright_ = value; }
    std::string Copyright() const override { return Copyright_; }
    void SetComposer(const std::string& value) override { Composer_ = value; }
    std::string Composer() const override { return Composer_; }
    void SetOrigArtist(const std::string& value) override { OrigArtist_ = value; }
    std::string OrigArtist() const override { return OrigArtist_; }
    std::string Extension() const override { return "wav"; }

    std::int32_t DeInit() override;
    eSoundResult Init(const std::string& dstFilename, std::int32_t srcSampleRate,
                      std::int16_t srcChannels, std::int16_t srcBitsPerSample,
                      std::int32_t& cbPCMData) override;
    eSoundResult Encode(const void* ptr, std::int32_t bytes) override;

    // Whether the save in progress writes its samples as they come (the target is the
    // caller's format) into a file, not a stream: then EncodeFrom may be used.
    bool WritesInPlace() const { return OutFile && Identity && !OutFile->streams(); }
    // Like Encode, for any number of bytes, of which the whole frames are written straight
    // from `ptr`, without a copy, before the call returns.
    eSoundResult EncodeFrom(const void* ptr, std::int64_t bytes);
    // The bytes from the file's present end to where it reaches its next whole batch
    // (1 to AtomicFile::kBatchBytes): EncodeFrom writes best in pieces that end there.
    std::int64_t InPlaceRoom() const;
    // Room on the disk for `bytes` more sound bytes, set aside now (advice).
    void Reserve(std::int64_t bytes);

    // Like Init, for samples in the format that `format` describes (`bytes` bytes: a
    // WAVEFORMATEX and its cbSize extra bytes, more bytes are ignored): that record becomes
    // the target, unchanged, and Encode writes whole frames of it without any conversion.
    // A format other than plain PCM gets a "fact" chunk with the frame count; an odd
    // record is followed by a zero byte inside its chunk.
    // SOUND_NO_CODEC, with the target and the destination as they were, for a record
    // shorter than its cbSize says or without a block size; SOUND_BAD_FILE when the
    // destination cannot be created.
    eSoundResult InitOwnFormat(const std::string& dstFilename, const void* format,
                               std::int32_t bytes, std::int32_t& cbPCMData);
    // The sound bytes the next save is expected to write, told before its Init: when
    // they may not fit a RIFF file (4 GiB), room is kept for the sizes of an RF64 file,
    // which it becomes if they do not. A save told nothing that outgrows a RIFF file
    // fails at DeInit and leaves the destination as it was.
    void ExpectDataBytes(std::int64_t bytes);
    // Gives up the save in progress: its file is removed, the destination stays as it was
    // and the encoder is idle. Nothing happens when it is idle already.
    void Abandon();

    // The next save will Encode exactly this many bytes (of whole frames). A destination
    // written straight through (a pipe, a device) needs it, since its header goes out
    // first: RIFF, or RF64 past 4 GiB. Without it that header states the largest sizes a
    // RIFF file can. Taken by the next Init.
    void ExpectSourceBytes(std::int64_t bytes) { ExpectedSourceBytes = bytes; }
    // Why the destination could not be created or written: an errno value, 0 when it
    // could. Kept until the next Init.
    int FileError() const { return FileErrorNumber; }

private:
    bool OpenDestination(const std::string& dstFilename, std::int64_t expectedBytes,
                         std::int64_t exactSourceBytes);
    std::int64_t HeaderSize() const;
    std::vector<std::uint8_t> RiffHeader(std::int64_t sound) const;
    bool WriteRiffHeader();
    void CloseStream();

    std::unique_ptr<platform::AtomicFileIo> Io;
    std::vector<std::uint8_t> FormatBuffer;
    std::int32_t FormatSize = 0;
    std::vector<std::uint8_t> SourceBuffer;
    std::vector<std::uint8_t> DestBuffer;
    std::int32_t SourceBlockSize = 16384;
    std::int32_t DestBlockSize = 0;
    platform::ACMSTREAMHEADER StreamHeader;
    platform::HACMSTREAM Stream = nullptr;
    std::unique_ptr<platform::AtomicFile> OutFile;
    bool WriteFailed = false;
    std::int64_t ExpectedSourceBytes = -1; // -1: not announced
    int FileErrorNumber = 0;
    bool Identity = false;       // the target is the caller's format: no conversion
    std::int32_t FrameBytes = 1; // of the caller's samples
    // Set by InitOwnFormat: a zero byte that makes an odd record's chunk even, and a
    // "fact" chunk.
    std::int32_t FormatPad = 0;
    bool WriteFact = false;
    std::int64_t ExpectedBytes = 0; // told by ExpectDataBytes, taken by the next Init
    bool Rf64Room = false;          // the header holds room for "ds64"
    std::string Artist_, Album_, Title_, SongYear_, Genre_, Comment_, TrackNr_, EncodedBy_, LinkTo_,
        Copyright_, Composer_, OrigArtist_;
    bool WriteHeader = true;
};

} // namespace sonkara
