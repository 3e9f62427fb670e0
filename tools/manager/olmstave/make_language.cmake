# cmake -DSOURCE=<olmstave.res> -DTARGET=<Lang/Olmstave_EN_GB.res> -P make_language.cmake
# The British English language library: the program's own texts without their "!@" marks.
file(READ ${SOURCE} text)
string(REPLACE "!@" "" text "${text}")
file(WRITE ${TARGET} "${text}")
