#pragma once

#include <string_view>

// Gives the page served at /: one HTML document holding its styles and scripts, which asks
// nothing of any other host.
std::string_view Served_Page();
