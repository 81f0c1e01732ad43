#pragma once

// Dropping a dragged tab onto a group's row of tabs: where it goes and where the
// insertion marker is drawn (pure arithmetic), and how the tab's id travels through
// drag and drop (the payload; its GTK side lives in TabDropSupport+GTK.cpp).

#include "Domain/BrowserModels.hpp"
#include "Support/GObjectPtr.hpp"
#include "Support/UUID.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

typedef struct _GdkClipboard GdkClipboard;
typedef struct _GdkContentFormats GdkContentFormats;
typedef struct _GdkContentProvider GdkContentProvider;
typedef struct _GdkDrop GdkDrop;

namespace tavrin {

// The widths a row of tabs is measured with; tabs follow each other without spacing.
struct TabDropMetrics {
    double pinnedTabWidth = 0;
    double regularTabWidth = 0;

    double width(const Tab& tab) const { return tab.isPinned ? pinnedTabWidth : regularTabWidth; }

    friend bool operator==(const TabDropMetrics&, const TabDropMetrics&) = default;
};

// Where the insertion marker stands relative to the tabs.
struct TabDropIndicatorPlacement {
    struct BeforeTab {
        UUID tabID;
        friend bool operator==(const BeforeTab&, const BeforeTab&) = default;
    };
    struct AfterTab {
        UUID tabID;
        friend bool operator==(const AfterTab&, const AfterTab&) = default;
    };
    struct EndOfGroup {
        friend bool operator==(const EndOfGroup&, const EndOfGroup&) = default;
    };
    struct EmptyGroup {
        friend bool operator==(const EmptyGroup&, const EmptyGroup&) = default;
    };

    std::variant<BeforeTab, AfterTab, EndOfGroup, EmptyGroup> value;

    static TabDropIndicatorPlacement beforeTab(UUID tabID) { return {BeforeTab{tabID}}; }
    static TabDropIndicatorPlacement afterTab(UUID tabID) { return {AfterTab{tabID}}; }
    static TabDropIndicatorPlacement endOfGroup() { return {EndOfGroup{}}; }
    static TabDropIndicatorPlacement emptyGroup() { return {EmptyGroup{}}; }

    friend bool operator==(const TabDropIndicatorPlacement&,
                           const TabDropIndicatorPlacement&) = default;
};

struct TabDropIndicator {
    std::int64_t groupIndex = 0;
    double x = 0; // in the row's coordinates
    TabDropIndicatorPlacement placement;

    friend bool operator==(const TabDropIndicator&, const TabDropIndicator&) = default;
};

struct TabDropDestination {
    std::int64_t groupIndex = 0;
    std::int64_t insertionIndex = 0; // 0 ... number of tabs
    // The tab that will follow the inserted one; absent at the end or in an empty group.
    std::optional<UUID> targetTabID;
    TabDropIndicator indicator;

    friend bool operator==(const TabDropDestination&, const TabDropDestination&) = default;
};

struct TabDropCalculator {
    TabDropCalculator() = delete;

    // The pointer's x in the row's coordinates picks the slot; a known pinned state of
    // the dragged tab then keeps pinned tabs ahead of regular ones. The dragged tab, if
    // it is in this group, is measured like any other: the tab move accounts for it.
    static TabDropDestination destination(double locationX, const TabGroup& group,
                                          std::int64_t groupIndex, const TabDropMetrics& metrics,
                                          std::optional<bool> draggedTabIsPinned);
};

struct TabDragPayload {
    TabDragPayload() = delete;

    // The private content type of a dragged tab: its id as upper-case UUID text, UTF-8,
    // nothing else. The same text is offered again as plain text.
    static constexpr std::string_view tabIDContentType = "app.tavrin.tab-id";
    static constexpr std::string_view plainTextContentType = "text/plain;charset=utf-8";
    // [tab id, plain text]: what a tab drop target registers for.
    static const std::vector<std::string>& acceptedContentTypes();

    // One offer of a drop (or of the clipboard), as the payload reads it. Each load calls
    // its completion once, with nothing when the content could not be read.
    class ItemProvider {
    public:
        virtual ~ItemProvider() = default;
        virtual bool hasItemConforming(std::string_view contentType) const = 0;
        virtual bool canLoadString() const = 0;
        virtual void loadData(std::string_view contentType,
                              std::function<void(std::optional<std::string>)> completion) = 0;
        virtual void loadString(std::function<void(std::optional<std::string>)> completion) = 0;
    };
    using TabIDCompletion = std::function<void(std::optional<UUID>)>;

    // Reads the tab id from the first provider offering the tab-id type or a string,
    // preferring the tab-id type. False, and no completion, when none does; otherwise
    // the completion runs once on the main context, with nothing for unreadable content.
    static bool loadTabID(const std::vector<std::shared_ptr<ItemProvider>>& providers,
                          TabIDCompletion completion);

    // GTK glue.
    struct ContentFormatsDeleter {
        void operator()(GdkContentFormats* formats) const;
    };
    using ContentFormatsPtr = std::unique_ptr<GdkContentFormats, ContentFormatsDeleter>;

    // What a drag source offers for the tab: the tab-id type, then plain text.
    static GObjectPtr<GdkContentProvider> contentProvider(const UUID& tabID);
    // The tab-id type and every text type GTK can read as a string.
    static ContentFormatsPtr acceptedContentFormats();
    static std::shared_ptr<ItemProvider> itemProvider(GdkDrop* drop);
    static std::shared_ptr<ItemProvider> itemProvider(GdkClipboard* clipboard);
    static bool loadTabID(GdkDrop* drop, TabIDCompletion completion);
};

} // namespace tavrin
