#pragma once

#include <cstddef>
#include <string>

// Gives the bytes of memory this process can still have: what the system and, where one is
// set, the control group leave free; the largest size_t when neither can be read.
std::size_t Available_Memory_Bytes();

// Gives true when standard error is a terminal, where progress may be shown.
bool Standard_Error_Is_Terminal();

// Gives a byte count rounded for a person to read, such as "4000 GB" or "350 MB".
std::string Rounded_Size(std::size_t bytes);
