#include "TavrinApp.hpp"

int main(int argc, char* argv[])
{
    return tavrin::TavrinApp::create()->run(argc, argv);
}
