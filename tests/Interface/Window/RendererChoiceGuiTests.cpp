// The window, tab and agent gui tests draw with the renderer the browser itself picks on
// this machine, as the terminal tests do.

#include "TestSupport/RendererChoice.hpp"

TEST(GuiRendererTests, TheWindowsDrawWithTheRendererTheBrowserPicksOnThisMachine)
{
    tavrin::testing::expectTheRendererTheBrowserPicks();
}
