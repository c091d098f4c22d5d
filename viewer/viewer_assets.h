#pragma once

#include <string>

namespace moraquin {

// The page assets compiled into the library: generated from the bundled script and the page
// template when npm built them, empty otherwise.
namespace viewer::assets {

bool built();

// The HTML template, holding @MORAQUIN_TITLE@, @MORAQUIN_DATA@ and @MORAQUIN_SCRIPT@ once each.
std::string page_template();

// The viewer's modules and three.js as one script, safe to place inside a <script> element.
std::string page_script();

}  // namespace viewer::assets

}  // namespace moraquin
