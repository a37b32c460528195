#include "Control/sound/sndfile/SndfileSource.h"

#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace sonkara::sndfile {

OpenedSource OpenSource(const std::string& path) {
    OpenedSource source;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {};
    // The handle owns the descriptor from here, also when the open fails.
    source.file.reset(sf_open_fd(fd, SFM_READ, &source.info, SF_TRUE));
    if (!source.file)
        return {};
    const SF_INFO& i = source.info;
    // The control counts frames and milliseconds in 32 bits; an unknown length (a stream)
    // cannot be addressed by frame.
    const bool usable = i.channels >= 1 && i.channels <= kMaxChannels && i.samplerate > 0 &&
                        i.samplerate <= 768000 && i.seekable && i.frames > 0 &&
                        i.frames <= INT32_MAX &&
                        static_cast<double>(i.frames) * 1000.0 / i.samplerate < INT32_MAX;
    if (!usable)
        return {};
    // Float sources beyond full scale are clipped, not wrapped, on the way to integers.
    sf_command(source.file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return source;
}

bool SeekExactly(SNDFILE* file, int sfFormat, std::int64_t frame) {
    if ((sfFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS && frame != 0 &&
        sf_seek(file, 0, SEEK_SET) != 0)
        return false;
    return sf_seek(file, static_cast<sf_count_t>(frame), SEEK_SET) == frame;
}

SampleLayout LayoutOf(int sfFormat) {
    switch (sfFormat & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return {8, false};
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_DWVW_24:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
        return {24, false};
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_ALAC_32:
        return {32, false};
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        return {32, true};
    default: // 16-bit PCM and every lossy or companded coding
        return {16, false};
    }
}

std::uint16_t FormatCode(int sfFormat) {
    switch (sfFormat & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_FLAC:
        return 0xF1AC;
    default:
        break;
    }
    switch (sfFormat & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        return 0x0003;
    case SF_FORMAT_ALAW:
        return 0x0006;
    case SF_FORMAT_ULAW:
        return 0x0007;
    case SF_FORMAT_MS_ADPCM:
        return 0x0002;
    case SF_FORMAT_IMA_ADPCM:
        return 0x0011;
    case SF_FORMAT_GSM610:
        return 0x0031;
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
        return 0x0050;
    case SF_FORMAT_MPEG_LAYER_III:
        return 0x0055;
    case SF_FORMAT_VORBIS:
        return 0x674F;
    case SF_FORMAT_OPUS:
        return 0x704F;
    case SF_FORMAT_ALAC_16:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
    case SF_FORMAT_ALAC_32:
        return 0x6C61;
    default:
        return 0x0001; // PCM of every depth
    }
}

bool IsLossless(int sfFormat) {
    switch (sfFormat & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_ALAC_16:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
    case SF_FORMAT_ALAC_32:
        return true;
    default:
        return false;
    }
}

} // namespace sonkara::sndfile
