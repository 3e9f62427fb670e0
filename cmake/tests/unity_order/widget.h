/*
 * Defines a Widget that owns its name as a string.
 */
#pragma once

#include <string>

struct Widget {
    std::string name;
};
