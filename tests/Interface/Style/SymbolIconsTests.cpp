#include "Interface/Style/SymbolIcons.hpp"

#include "Interface/Panels/LibraryPanelRules.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tavrin {
namespace {

// A symbol and its filled twin carry meaning by looking different (a pinned tab, a download
// under way): no two symbols may share an icon, and no symbol is listed twice.
TEST(SymbolIconsTests, EverySymbolHasAnIconOfItsOwn)
{
    std::map<std::string, std::string> symbolByIcon;
    std::map<std::string, int> listings;
    for (const SymbolIcon& icon : symbolIcons()) {
        ++listings[std::string(icon.symbol)];
        const auto [found, inserted] =
            symbolByIcon.emplace(std::string(icon.iconName), std::string(icon.symbol));
        EXPECT_TRUE(inserted) << icon.symbol << " and " << found->second << " both draw "
                              << icon.iconName;
    }
    for (const auto& [symbol, count] : listings) {
        EXPECT_EQ(count, 1) << symbol;
    }
    EXPECT_NE(freedesktopIconName("pin"), freedesktopIconName("pin.fill"));
}

TEST(SymbolIconsTests, DownloadUnderWayShowsADownloadArrowNotACog)
{
    const std::string_view symbol = downloadRow::stateSymbol(DownloadState::inProgress);
    const std::optional<std::string_view> icon = freedesktopIconName(symbol);
    ASSERT_TRUE(icon);
    EXPECT_NE(icon, freedesktopIconName("gearshape"));
    EXPECT_NE(icon->find("arrow-down"), std::string_view::npos) << *icon;
}

} // namespace
} // namespace tavrin
