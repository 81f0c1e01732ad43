#include "UpdateFrameworkFactory.hpp"

namespace tavrin {

std::unique_ptr<UpdateFramework> makeUpdateFramework()
{
    return std::make_unique<NullUpdateFramework>();
}

} // namespace tavrin
