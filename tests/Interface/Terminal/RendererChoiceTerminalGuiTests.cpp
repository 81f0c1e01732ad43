// The terminal window tests draw with the renderer the browser itself picks on this
// machine. A terminal reads its shell's output on idle turns; GL on a software rasteriser
// with every core busy leaves none between frames.

#include "TestSupport/RendererChoice.hpp"

TEST(TerminalGuiRendererTests, TheWindowsDrawWithTheRendererTheBrowserPicksOnThisMachine)
{
    tavrin::testing::expectTheRendererTheBrowserPicks();
}
