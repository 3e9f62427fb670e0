// The script language of kavo_sarabel_host: one command per line.
//
//   push <code> <number> [length]   an integer in the code's size, little-endian (1, 2, 4;
//                                   8 bytes for any other code); code 8: a floating number
//   push 0 "<text>" [length]        a text with C escapes (\n \t \\ \" \xHH); length -1
//   push 0 x:<hex digits> [length]  raw bytes; length: their count
//   run <id>                        a function id (decimal or 0x...)
//   pop <code>                      into a 1024-byte buffer
//   init <version>                  Init once more
//   box <answer>                    the answer to the plug-in's next message box
//
// Blank lines and lines starting with '#' are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sarabel {

struct ScriptCommand {
    enum class Verb { push, pop, run, init, box };
    Verb verb = Verb::run;
    int32_t typeCode = 0;
    std::vector<uint8_t> data;  // push: the bytes handed to the plug-in
    int32_t length = 0;         // push: the length argument
    uint32_t number = 0;        // run: the id; init: the version; box: the answer
    std::string text;           // the line as written, without surrounding blanks
};

// Nothing for a blank or comment line; an error text in `error` for a line that does not
// parse.
std::optional<ScriptCommand> parseScriptLine(const std::string& line, std::string& error);

}  // namespace sarabel
