#pragma once

// libavformat's muxers, loaded when the first container output is made: linked, the
// libraries and their hundred dependencies would cost every run their loading. Only the
// container writers include this header; the libraries' types stay among them.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

#include <string>

namespace Ravik {

// The functions used, from the libraries of the major versions the headers describe.
struct AvFormatLibrary {
    bool loaded = false;
    std::string missing; // the library or function not found, when not loaded

    decltype(&::avformat_alloc_output_context2) allocOutputContext = nullptr;
    decltype(&::avformat_free_context) freeContext = nullptr;
    decltype(&::avformat_new_stream) newStream = nullptr;
    decltype(&::avformat_write_header) writeHeader = nullptr;
    decltype(&::av_write_frame) writeFrame = nullptr;
    decltype(&::av_write_trailer) writeTrailer = nullptr;
    decltype(&::avio_alloc_context) allocIOContext = nullptr;
    decltype(&::avio_context_free) freeIOContext = nullptr;
    decltype(&::avio_flush) flushIO = nullptr;
    decltype(&::av_packet_alloc) packetAlloc = nullptr;
    decltype(&::av_packet_free) packetFree = nullptr;
    decltype(&::av_malloc) malloc = nullptr;
    decltype(&::av_mallocz) mallocz = nullptr;
    decltype(&::av_free) free = nullptr;
    decltype(&::av_dict_set) dictSet = nullptr;
    decltype(&::av_dict_free) dictFree = nullptr;
    decltype(&::av_dynarray_add_nofree) arrayAdd = nullptr;
    decltype(&::av_strerror) errorText = nullptr;
    decltype(&::av_log_set_level) setLogLevel = nullptr;
    decltype(&::av_channel_layout_default) defaultLayout = nullptr;

    // The libraries of this process, loaded at the first call; never unloaded.
    static const AvFormatLibrary& Get();
};

} // namespace Ravik
