/*
 * Opens three FFmpeg libraries with dlopen and looks up the functions the muxer calls, filling one
 * table of pointers. Load opens all the libraries before it binds any function, and both steps
 * record a failure in the table rather than throw. Get runs Load once and hands out the same table
 * from then on, so a failed load is kept too and not tried again.
 */
#include "container/AvFormatLibrary.h"

#include <dlfcn.h>

namespace Ravik {

namespace {

class Binder {
public:
    explicit Binder(AvFormatLibrary& av) : av(av) {}

    void* Open(const char* stem, int major)
    {
        // The major version is part of the name because callers use the libraries' structs
        // directly, with the layout of the headers compiled in.
        const std::string name = std::string(stem) + ".so." + std::to_string(major);
        void* library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        // Only the first failure is kept: the functions of an absent library fail after it and
        // would hide its name.
        if (!library && av.missing.empty()) {
            av.missing = name;
        }
        return library;
    }

    template <class F>
    void Bind(void* library, const char* name, F& function)
    {
        // The cast is unchecked: a name paired with a member of another signature still compiles.
        function = library ? reinterpret_cast<F>(::dlsym(library, name)) : nullptr;
        if (!function && av.missing.empty()) {
            av.missing = name;
        }
    }

private:
    AvFormatLibrary& av;
};

AvFormatLibrary Load()
{
    AvFormatLibrary av;
    Binder binder(av);
    void* util = binder.Open("libavutil", LIBAVUTIL_VERSION_MAJOR);
    void* codec = binder.Open("libavcodec", LIBAVCODEC_VERSION_MAJOR);
    void* format = binder.Open("libavformat", LIBAVFORMAT_VERSION_MAJOR);
    binder.Bind(format, "avformat_alloc_output_context2", av.allocOutputContext);
    binder.Bind(format, "avformat_free_context", av.freeContext);
    binder.Bind(format, "avformat_new_stream", av.newStream);
    binder.Bind(format, "avformat_write_header", av.writeHeader);
    binder.Bind(format, "av_write_frame", av.writeFrame);
    binder.Bind(format, "av_write_trailer", av.writeTrailer);
    binder.Bind(format, "avio_alloc_context", av.allocIOContext);
    binder.Bind(format, "avio_context_free", av.freeIOContext);
    binder.Bind(format, "avio_flush", av.flushIO);
    binder.Bind(codec, "av_packet_alloc", av.packetAlloc);
    binder.Bind(codec, "av_packet_free", av.packetFree);
    binder.Bind(util, "av_malloc", av.malloc);
    binder.Bind(util, "av_mallocz", av.mallocz);
    binder.Bind(util, "av_free", av.free);
    binder.Bind(util, "av_dict_set", av.dictSet);
    binder.Bind(util, "av_dict_free", av.dictFree);
    binder.Bind(util, "av_dynarray_add_nofree", av.arrayAdd);
    binder.Bind(util, "av_strerror", av.errorText);
    binder.Bind(util, "av_log_set_level", av.setLogLevel);
    binder.Bind(util, "av_channel_layout_default", av.defaultLayout);
    // One absent function makes the whole table unusable, so callers test loaded, not each
    // pointer.
    av.loaded = av.missing.empty();
    if (av.loaded) {
        av.setLogLevel(AV_LOG_QUIET);
    }
    return av;
}

} // namespace

const AvFormatLibrary& AvFormatLibrary::Get()
{
    static const AvFormatLibrary library = Load();
    return library;
}

} // namespace Ravik
