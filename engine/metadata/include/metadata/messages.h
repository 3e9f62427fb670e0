// The messages the metadata component posts through the message manager (originator
// MSG_ORIG_METADATA, 24), for receivers that filter on them. Diagnostic messages go out without
// waiting for delivery.
#pragma once

#include <cstdint>

enum tagMetadataMsgEnum : int32_t {
    // "The requested information is not available with Metadata": a database element or value
    // that was asked for is missing or empty.
    MSG_DIAG_INFO_NOTAVAILABLE = 1,
    // Declared by the type library; nothing posts it.
    MSG_DIAG_FILE_DOES_NOTMATCH_SCHEMA = 2,
    // The data structures of a product's default phase were served for a phase it lacks.
    MSG_DIAG_LOADING_DEFAULT_DATASTRUCTURE_DEFINITIONS = 3,
    // Before and after the product database is replaced from a file.
    MSG_PROG_READFILE_STARTED = 101,
    MSG_PROG_READFILE_COMPLETED = 102,
};
using MetadataMsgEnum = tagMetadataMsgEnum;
