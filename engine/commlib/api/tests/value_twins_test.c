/* The flat functions of values and of the configuration, used from C as a C caller links
 * them: libpelmar.so and the C headers alone. Prints each failed check and exits non-zero
 * when any failed. */
#include "commlib/value_twins.h"

#include <stdio.h>
#include <string.h>

#include "commlib/array_twins.h"
#include "commlib/config_twins.h"
#include "commlib/group_twins.h"
#include "commlib/item_twins.h"
#include "commlib/module_twins.h"
#include "commlib/system_twins.h"

/* Shared by all the checks: a failed one only adds to it and the run goes on, so a single run
   reports as many failures as it can reach, and main turns the total into the exit status. */
static int failures = 0;

/* The do/while wrapper makes the macro one statement that takes its own semicolon, also under an
   unbraced if. Two conditions joined with && are printed as one text, so the message does not tell
   which half failed. */
#define CHECK(condition)                                                            \
    do {                                                                            \
        if (!(condition)) {                                                         \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                             \
        }                                                                           \
    } while (0)

/* Whether `value` still is generic: a generic 16-bit value adopts SHORT when a SHORT is set
 * into it, a USHORT refuses it. */
static int stillGeneric16(tvlValue* value) {
    /* The probe changes what it probes: a generic value is left holding -1. Check the original
       contents before calling it. */
    return TVLVAL_setValueS(value, -1) == TVL_NO_ERROR && TVLVAL_asInt16(value) == -1;
}

/* 40000 is 0x9C40, with bit 15 set, so it only fits the unsigned type; 1000 is 0x03E8 and fits
   both signed and unsigned, so its type stays open. */
static void unsignedShortsAreGenericBelowBit15(void) {
    tvlValue* large = TVLVAL_createUS(40000);
    tvlValue* small = TVLVAL_createUS(1000);
    CHECK(TVLVAL_getType(large) == TVL_USHORT && TVLVAL_getSize(large) == 2);
    CHECK(TVLVAL_getType(small) == TVL_USHORT); /* generic, reported as its normal type */
    CHECK(TVLVAL_asUint16(large) == 40000 && TVLVAL_asUint16(small) == 1000);
    CHECK(!stillGeneric16(large));
    CHECK(stillGeneric16(small));
    TVLVAL_destroy(large);
    TVLVAL_destroy(small);

    /* The same rule has to hold when an empty value is set rather than created with its number. */
    tvlValue* setLarge = TVLVAL_create();
    tvlValue* setSmall = TVLVAL_create();
    CHECK(TVLVAL_setValueUS(setLarge, 40000) == TVL_NO_ERROR);
    CHECK(TVLVAL_setValueUS(setSmall, 1000) == TVL_NO_ERROR);
    CHECK(!stillGeneric16(setLarge));
    CHECK(stillGeneric16(setSmall));
    TVLVAL_destroy(setLarge);
    TVLVAL_destroy(setSmall);
}

static void conversionsAndValidity(void) {
    /* The length given exceeds the text, yet the size comes out as the 20 characters, without the
       terminator. */
    tvlValue* text = TVLVAL_createT("twenty characters...", 0xFFFF);
    CHECK(TVLVAL_getType(text) == TVL_TEXT && TVLVAL_getSize(text) == 20);
    CHECK(TVLVAL_asInt16(text) == 0);
    /* Starts at 7 so that the 0 afterwards shows the refused conversion still wrote its output. */
    int16_t s = 7;
    CHECK(TVLVAL_getValueS(text, &s) == TVL_INV_TYPE && s == 0);
    /* Eight bytes hold seven characters and the terminator, so the text is cut after "twenty " and
       the call still reports no error. */
    char buffer[8];
    CHECK(TVLVAL_getValueT(text, buffer, sizeof buffer) == TVL_NO_ERROR);
    CHECK(strcmp(buffer, "twenty ") == 0);
    CHECK(TVLVAL_getValueS(text, NULL) == TVL_INV_TYPE);

    tvlValue* value = TVLVAL_create();
    CHECK(TVLVAL_isValid(value) == 0);
    CHECK(TVLVAL_setValueL(value, -5) == TVL_NO_ERROR);
    CHECK(TVLVAL_isValid(value) == 1);
    CHECK(TVLVAL_getType(value) == TVL_LONG && TVLVAL_asInt32(value) == -5);
    CHECK(TVLVAL_compare(value, text) == 1 && TVLVAL_compare(value, NULL) == 1);
    CHECK(TVLVAL_setValueV(value, NULL) == TVL_INV_TYPE);

    tvlValue* copy = TVLVAL_createV(text);
    CHECK(copy != NULL && TVLVAL_compare(copy, text) == 0);
    CHECK(TVLVAL_createV(NULL) == NULL);

    tvlValue* hex = TVLVAL_createUS(513);
    char printed[64];
    /* Passing 63 for the 64-byte array keeps even a terminator written just past that length
       inside it. */
    TVLVAL_print(hex, printed, sizeof printed - 1, 3);
    CHECK(strcmp(printed, "uint16 513") == 0);

    /* One second less 200 ms is 800 ms, so normalizing borrows the second and leaves 0 s and 800
       ms. The value is made before that, from the pair as given. */
    tvlRelTime* time = TVLRELT_create(1, -200);
    tvlValue* timed = TVLVAL_createRT(time);
    TVLRELT_normalize(time);
    CHECK(TVLRELT_seconds(time) == 0 && TVLRELT_milliseconds(time) == 800);
    CHECK(TVLRELT_setSeconds(time, 9) == 9);
    CHECK(TVLVAL_getValueRT(timed, time) == TVL_NO_ERROR && TVLRELT_milliseconds(time) == 800);

    TVLVAL_destroy(text);
    TVLVAL_destroy(value);
    TVLVAL_destroy(copy);
    TVLVAL_destroy(hex);
    TVLVAL_destroy(timed);
    TVLRELT_destroy(time);
}

/* The written form of a value, read through the library's value parser. */
static void parsesWrittenValues(void) {
    tvlValue* value = TVLVAL_create();
    const char* text = "{1,2,3} rest";
    const char* end = NULL;
    CHECK(TVLVAL_parse(value, text, &end) == TVL_NO_ERROR);
    /* The seven characters of "{1,2,3}" are consumed; end stops at the space before "rest", where
       a caller can go on reading. */
    CHECK(end == text + 7);
    CHECK(TVLVAL_getType(value) == TVL_BINARY && TVLVAL_getSize(value) == 3);
    CHECK(TVLVAL_asBinary(value)[2] == 3);
    CHECK(TVLVAL_parse(value, "   ", &end) == TVL_NO_VAL);
    TVLVAL_destroy(value);
}

/* A configuration whose directory does not exist still answers and is destroyed; a failure
 * the C++ member throws stays inside. */
static void configurationFromC(void) {
    CHECK(TVLCFG_create(NULL) == NULL);
    tvlValue* path = TVLVAL_createT("/nonexistent directory of the C test", 0xFFFF);
    tvlConfig* config = TVLCFG_create(path);
    /* Creation succeeds without the directory; only verify reports that nothing is there. */
    CHECK(config != NULL && TVLCFG_verify(config) == TVL_NO_FILE);
    tvlValue* name = TVLVAL_create();
    TVLCFG_tokFileName(config, name);
    char buffer[16];
    CHECK(TVLVAL_getValueT(name, buffer, sizeof buffer) == TVL_NO_ERROR);
    CHECK(strcmp(buffer, "tokens.qzc") == 0);
    /* The name still reads as the bare file name set by the call before, with no directory in
       front. */
    TVLCFG_getConfigFilePath(config, name);
    CHECK(TVLVAL_getValueT(name, buffer, sizeof buffer) == TVL_NO_ERROR);
    CHECK(strcmp(buffer, "tokens.qzc") == 0);
    CHECK(TVLCFG_get() == config);
    /* Release does not end the configuration's life: destroy takes the same pointer afterwards. */
    TVLCFG_release(config);
    TVLCFG_destroy(config);
    TVLCFG_destroy(NULL);
    TVLNAMSRC_destroy(NULL);
    TVLVAL_destroy(name);
    TVLVAL_destroy(path);
}

/* A system of a configuration without data files: no port to detect on, no module file to
 * make a module from. */
static void systemFromC(void) {
    tvlValue* path = TVLVAL_createT("/nonexistent directory of the C test", 0xFFFF);
    tvlConfig* config = TVLCFG_create(path);
    /* The system is handed no configuration, so one is created first and destroyed only after the
       system. */
    tvlSystem* system = TVLSYS_create();
    CHECK(system != NULL && TVLSYS_verify(system) == TVL_NO_ERROR);
    CHECK(TVLSYS_detect(system, 0xFFFFFFFFu) == TVL_NO_PORT);
    /* Starts null and must still be null after the refused add, which also leaves the module count
       at zero. */
    tvlModule* module = NULL;
    CHECK(TVLSYS_addModule(system, 20, 0x10, 0, &module) == TVL_FILE_FMT && module == NULL);
    CHECK(TVLSYS_numModules(system) == 0 && TVLSYS_getPort(system) == NULL);
    CHECK(TVLSYS_setPassword(system, 1, "ABCDEFGH") == TVL_NO_ERROR);
    TVLSYS_destroy(system);
    TVLSYS_destroy(NULL);
    TVLCFG_destroy(config);
    TVLVAL_destroy(path);
}

int main(void) {
    unsignedShortsAreGenericBelowBit15();
    configurationFromC();
    systemFromC();
    conversionsAndValidity();
    parsesWrittenValues();
    TVLVAL_destroy(NULL);
    TVLRELT_destroy(NULL);
    CHECK(tvlLibraryVersion() == 0x03000600u);
    if (failures == 0) printf("all checks passed\n");
    return failures == 0 ? 0 : 1;
}
