// Stands in for the generated assets when npm could not build them: the library still links and
// viewer_available() says no.
#include "viewer/viewer_assets.h"

namespace moraquin {

namespace viewer::assets {

bool built()
{
    return false;
}
std::string page_template()
{
    return {};
}
std::string page_script()
{
    return {};
}

}  // namespace viewer::assets

}  // namespace moraquin
