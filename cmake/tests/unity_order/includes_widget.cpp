/*
 * Builds a Widget from widget.h, which it includes itself.
 */
#include "widget.h"

Widget makeWidget() {
    return Widget{"first"};
}
