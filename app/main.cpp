#include <cstdio>

int main()
{
    std::puts("Tavrin: the browser window is not built yet; the foundation and its services are.");
    return 0;
}
