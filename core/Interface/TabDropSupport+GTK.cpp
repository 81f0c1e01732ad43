// The tab drag payload on GTK: a content provider for the drag source, the formats a
// drop target accepts, and item providers that read a GdkDrop or a GdkClipboard.

#include "Interface/TabDropSupport.hpp"

#include <gdk/gdk.h>

namespace tavrin {

namespace {

// A tab id is 36 bytes. Anything much longer cannot be one, so stop reading a peer's
// stream there instead of buffering whatever it sends.
constexpr std::size_t longestPayload = 4096;

using TextCompletion = std::function<void(std::optional<std::string>)>;

// The two sources share their read API shape; these adapters name the calls.
struct DropSource {
    static GdkContentFormats* formats(GdkDrop* drop) { return gdk_drop_get_formats(drop); }
    static void read(GdkDrop* drop, const char** types, GAsyncReadyCallback done, gpointer data)
    {
        gdk_drop_read_async(drop, types, G_PRIORITY_DEFAULT, nullptr, done, data);
    }
    static GInputStream* finishRead(GdkDrop* drop, GAsyncResult* result)
    {
        // GDK reports which requested type it picked; only one is ever asked for here, so the
        // answer is dropped. A failure shows as a null stream, since no GError is collected.
        const char* type = nullptr;
        return gdk_drop_read_finish(drop, result, &type, nullptr);
    }
    static void readString(GdkDrop* drop, GAsyncReadyCallback done, gpointer data)
    {
        gdk_drop_read_value_async(drop, G_TYPE_STRING, G_PRIORITY_DEFAULT, nullptr, done, data);
    }
    static const GValue* finishReadString(GdkDrop* drop, GAsyncResult* result)
    {
        return gdk_drop_read_value_finish(drop, result, nullptr);
    }
};

// Mirrors DropSource name for name, because GdkItemProvider calls either one through its Source
// parameter.
struct ClipboardSource {
    static GdkContentFormats* formats(GdkClipboard* clipboard)
    {
        return gdk_clipboard_get_formats(clipboard);
    }
    static void read(GdkClipboard* clipboard, const char** types, GAsyncReadyCallback done,
                     gpointer data)
    {
        gdk_clipboard_read_async(clipboard, types, G_PRIORITY_DEFAULT, nullptr, done, data);
    }
    static GInputStream* finishRead(GdkClipboard* clipboard, GAsyncResult* result)
    {
        const char* type = nullptr;
        return gdk_clipboard_read_finish(clipboard, result, &type, nullptr);
    }
    static void readString(GdkClipboard* clipboard, GAsyncReadyCallback done, gpointer data)
    {
        gdk_clipboard_read_value_async(clipboard, G_TYPE_STRING, G_PRIORITY_DEFAULT, nullptr, done,
                                       data);
    }
    static const GValue* finishReadString(GdkClipboard* clipboard, GAsyncResult* result)
    {
        return gdk_clipboard_read_value_finish(clipboard, result, nullptr);
    }
};

// Reads a stream to its end, in chunks, on the main context.
struct StreamRead {
    // Adopted, not retained: the finish call hands over its reference, so taking another one here
    // would leak the stream.
    GObjectPtr<GInputStream> stream;
    std::string bytes;
    TextCompletion completion;

    static void start(GInputStream* stream, TextCompletion completion)
    {
        if (!stream) {
            completion(std::nullopt);
            return;
        }
        // The object owns itself while a read is in flight: the raw pointer travels as the
        // callback's data, and chunkArrived takes it back.
        auto* read =
            new StreamRead{GObjectPtr<GInputStream>::adopt(stream), {}, std::move(completion)};
        read->next();
    }

    void next()
    {
        g_input_stream_read_bytes_async(stream.get(), longestPayload, G_PRIORITY_DEFAULT, nullptr,
                                        &StreamRead::chunkArrived, this);
    }

    static void chunkArrived(GObject*, GAsyncResult* result, gpointer data)
    {
        // Owned again for this call, so each return below frees the object unless release() passes
        // it on to the next read.
        std::unique_ptr<StreamRead> read(static_cast<StreamRead*>(data));
        GBytes* chunk = g_input_stream_read_bytes_finish(read->stream.get(), result, nullptr);
        if (!chunk) {
            read->finish(std::nullopt);
            return;
        }
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk, &size));
        // GLib may give a null pointer for an empty chunk, hence the fallback, from which 0 bytes
        // are appended.
        read->bytes.append(bytes ? bytes : "", size);
        g_bytes_unref(chunk);
        // An empty chunk marks the end of the stream; a short one does not. A 36-byte id therefore
        // takes at least two reads: the text, then the empty chunk.
        if (size == 0) {
            read->finish(std::move(read->bytes));
        } else if (read->bytes.size() > longestPayload) {
            // The limit is on the total: 4096 bytes pass and ask for another chunk, 4097 give up.
            // As a chunk holds at most 4096, the buffer never holds more than 8192.
            read->finish(std::nullopt);
        } else {
            read.release()->next();
        }
    }

    void finish(std::optional<std::string> text)
    {
        // Nobody waits for the close. GIO keeps the stream referenced until it is done, so this
        // object may be freed right after the completion returns.
        g_input_stream_close_async(stream.get(), G_PRIORITY_DEFAULT, nullptr, nullptr, nullptr);
        completion(std::move(text));
    }
};

// One provider for both GDK sources: Object is the GDK type, Source the adapter with its calls.
// Each load puts a Request on the heap, and the matching callback frees it after answering.
template <typename Object, typename Source>
class GdkItemProvider final : public TabDragPayload::ItemProvider {
public:
    explicit GdkItemProvider(Object* source) : source_(GObjectPtr<Object>::retain(source)) {}

    bool hasItemConforming(std::string_view contentType) const override
    {
        return gdk_content_formats_contain_mime_type(Source::formats(source_.get()),
                                                     std::string(contentType).c_str());
    }

    // The union call consumes the formats it is given, so the borrowed ones get an extra reference
    // first; the result is released here.
    bool canLoadString() const override
    {
        // Any offered type GTK can turn into a string counts, not just one spelling of
        // plain text.
        GdkContentFormats* readable = gdk_content_formats_union_deserialize_gtypes(
            gdk_content_formats_ref(Source::formats(source_.get())));
        const bool result = gdk_content_formats_contain_gtype(readable, G_TYPE_STRING);
        gdk_content_formats_unref(readable);
        return result;
    }

    void loadData(std::string_view contentType, TextCompletion completion) override
    {
        auto* request = new Request{source_, std::string(contentType), std::move(completion)};
        // GDK wants a null-terminated list. The string belongs to the request, so it does not
        // depend on the caller's view.
        const char* types[] = {request->contentType.c_str(), nullptr};
        Source::read(source_.get(), types, &GdkItemProvider::dataArrived, request);
    }

    void loadString(TextCompletion completion) override
    {
        auto* request = new Request{source_, {}, std::move(completion)};
        Source::readString(source_.get(), &GdkItemProvider::stringArrived, request);
    }

private:
    struct Request {
        // A reference of its own: the provider may be gone by the time GDK answers, and the finish
        // call still needs the source.
        GObjectPtr<Object> source;
        std::string contentType;
        TextCompletion completion;
    };

    static void dataArrived(GObject*, GAsyncResult* result, gpointer data)
    {
        std::unique_ptr<Request> request(static_cast<Request*>(data));
        StreamRead::start(Source::finishRead(request->source.get(), result),
                          std::move(request->completion));
    }

    static void stringArrived(GObject*, GAsyncResult* result, gpointer data)
    {
        std::unique_ptr<Request> request(static_cast<Request*>(data));
        const GValue* value = Source::finishReadString(request->source.get(), result);
        const char* text =
            value && G_VALUE_HOLDS_STRING(value) ? g_value_get_string(value) : nullptr;
        // Copied into a string before the request lets go of the source, which owns the value. A
        // failed read or a value of another type ends as nothing.
        request->completion(text ? std::optional<std::string>(text) : std::nullopt);
    }

    GObjectPtr<Object> source_;
};

} // namespace

void TabDragPayload::ContentFormatsDeleter::operator()(GdkContentFormats* formats) const
{
    gdk_content_formats_unref(formats);
}

GObjectPtr<GdkContentProvider> TabDragPayload::contentProvider(const UUID& tabID)
{
    // Both offers share one buffer of the id's characters, without a terminating zero. Each
    // provider takes its own reference to it, so the local one is dropped; the union takes over
    // the two providers, which is why they are not released here.
    const std::string text = tabID.uuidString();
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    GdkContentProvider* offers[] = {
        gdk_content_provider_new_for_bytes(std::string(tabIDContentType).c_str(), bytes),
        gdk_content_provider_new_for_bytes(std::string(plainTextContentType).c_str(), bytes),
    };
    g_bytes_unref(bytes);
    return GObjectPtr<GdkContentProvider>::adopt(
        gdk_content_provider_new_union(offers, G_N_ELEMENTS(offers)));
}

TabDragPayload::ContentFormatsPtr TabDragPayload::acceptedContentFormats()
{
    // G_TYPE_STRING is widened to the MIME types GTK can deserialize into a string. The builder
    // and then the formats are consumed by the calls around them, leaving one reference for the
    // returned pointer.
    GdkContentFormatsBuilder* builder = gdk_content_formats_builder_new();
    gdk_content_formats_builder_add_mime_type(builder, std::string(tabIDContentType).c_str());
    gdk_content_formats_builder_add_gtype(builder, G_TYPE_STRING);
    return ContentFormatsPtr(gdk_content_formats_union_deserialize_mime_types(
        gdk_content_formats_builder_free_to_formats(builder)));
}

std::shared_ptr<TabDragPayload::ItemProvider> TabDragPayload::itemProvider(GdkDrop* drop)
{
    return std::make_shared<GdkItemProvider<GdkDrop, DropSource>>(drop);
}

std::shared_ptr<TabDragPayload::ItemProvider> TabDragPayload::itemProvider(GdkClipboard* clipboard)
{
    return std::make_shared<GdkItemProvider<GdkClipboard, ClipboardSource>>(clipboard);
}

bool TabDragPayload::loadTabID(GdkDrop* drop, TabIDCompletion completion)
{
    if (!drop) {
        return false;
    }
    return loadTabID({itemProvider(drop)}, std::move(completion));
}

} // namespace tavrin
