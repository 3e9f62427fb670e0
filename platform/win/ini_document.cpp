/*
 * Splits INI text into lines, classifies each one and edits the list in memory, so that joining
 * the lines again reproduces the bytes an edit did not touch. parse() sends each line through
 * classify(), and so do the edits for lines they write, which keeps the parsed name and value in
 * step with the text. Lookups and edits find a section's lines through forEachLineIn() or the line
 * kinds, and names compare without regard to case. Nothing here checks for characters that would
 * break a line; the callers in ini_file.cpp do that before they write.
 */
#include "ini_document.h"

#include "base/text.h"
#include "win/ini_file.h"

#include <cstddef>

namespace win::ini_detail {
namespace {

constexpr std::string_view kNewLine = "\r\n";

// The name and value are trimmed copies, while text keeps its blanks for serialize(). The first
// ']' or '=' decides: "[ a ] x" is section "a", and "k = b=c" is key "k" with value "b=c". A '['
// line without ']' stays Other even if it holds a '='.
IniLine classify(std::string text, std::string eol) {
    IniLine line{std::move(text), std::move(eol), IniLine::Kind::Other, {}, {}};
    std::string_view t = trimBlanks(line.text);
    if (t.empty() || t.front() == ';') return line;
    if (t.front() == '[') {
        size_t close = t.find(']');
        if (close != std::string_view::npos) {
            line.kind = IniLine::Kind::Section;
            line.name = trimBlanks(t.substr(1, close - 1));
        }
        return line;
    }
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) return line;
    line.kind = IniLine::Kind::Entry;
    line.name = trimBlanks(t.substr(0, eq));
    line.value = trimBlanks(t.substr(eq + 1));
    return line;
}

// The first spelling met is the one listed: "Key" followed by "KEY" gives "Key".
void addUnique(std::vector<std::string>& names, const std::string& name) {
    for (const auto& n : names)
        if (base::ansiEqualNoCase(n, name)) return;
    names.push_back(name);
}

}  // namespace

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isProfileBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isProfileBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Only a matching pair comes off, and only once: a lone quote or "'a\"" stays as it is, and two
// quotes alone give an empty string.
std::string_view unquote(std::string_view raw) {
    if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') &&
        raw.back() == raw.front())
        return raw.substr(1, raw.size() - 2);
    return raw;
}

IniDocument IniDocument::parse(std::string_view bytes) {
    IniDocument doc;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t nl = bytes.find('\n', start);
        if (nl == std::string_view::npos) {
            doc.lines_.push_back(classify(std::string(bytes.substr(start)), {}));
            break;
        }
        // The test against start keeps the look-back within this line, so an empty first line does
        // not read before the buffer. For "a=1\r\nb", nl is 4 and end is 3: the text is "a=1", and
        // the next line starts at 5.
        const bool crlf = nl > start && bytes[nl - 1] == '\r';
        const size_t end = crlf ? nl - 1 : nl;
        doc.lines_.push_back(classify(std::string(bytes.substr(start, end - start)),
                                      std::string(crlf ? "\r\n" : "\n")));
        start = nl + 1;
    }
    return doc;
}

std::string IniDocument::serialize() const {
    std::string out;
    for (const auto& line : lines_) {
        out += line.text;
        out += line.eol;
    }
    return out;
}

// Each header turns `inside` on or off anew, which joins the separate parts of a repeated section
// and skips lines before the first header. fn must not insert or erase lines, since the loop runs
// over lines_ by index; the removing methods collect indexes first.
template <typename Fn>
void IniDocument::forEachLineIn(std::string_view section, Fn fn) const {
    bool inside = false;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == IniLine::Kind::Section)
            inside = base::ansiEqualNoCase(lines_[i].name, section);
        else if (inside)
            fn(i);
    }
}

size_t IniDocument::firstHeader(std::string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == IniLine::Kind::Section &&
            base::ansiEqualNoCase(lines_[i].name, section))
            return i;
    return std::string::npos;
}

// The pointer refers into lines_ and holds only until the document is next changed. The scan has
// no early exit, so the test of `found` is what makes the first entry win.
const std::string* IniDocument::find(std::string_view section, std::string_view key) const {
    const std::string* found = nullptr;
    forEachLineIn(section, [&](size_t i) {
        const IniLine& line = lines_[i];
        if (!found && line.kind == IniLine::Kind::Entry && base::ansiEqualNoCase(line.name, key))
            found = &line.value;
    });
    return found;
}

std::vector<std::string> IniDocument::sectionNames() const {
    std::vector<std::string> names;
    for (const auto& line : lines_)
        if (line.kind == IniLine::Kind::Section) addUnique(names, line.name);
    return names;
}

std::vector<std::string> IniDocument::keys(std::string_view section) const {
    std::vector<std::string> names;
    forEachLineIn(section, [&](size_t i) {
        if (lines_[i].kind == IniLine::Kind::Entry) addUnique(names, lines_[i].name);
    });
    return names;
}

std::vector<std::pair<std::string, std::string>> IniDocument::entries(
    std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> result;
    // find() cannot return null here, because keys() has just taken the name from an entry of the
    // same section.
    for (const auto& key : keys(section)) result.emplace_back(key, *find(section, key));
    return result;
}

void IniDocument::insertLines(size_t at, const std::vector<std::string>& texts) {
    // The line before the new ones must end, or the first new line would join it.
    if (at > 0 && lines_[at - 1].eol.empty()) lines_[at - 1].eol = kNewLine;
    std::vector<IniLine> added;
    // The texts go through classify(), so a lookup on the same document finds the new entries at
    // once.
    for (const auto& text : texts) added.push_back(classify(text, std::string(kNewLine)));
    lines_.insert(lines_.begin() + std::ptrdiff_t(at), added.begin(), added.end());
}

void IniDocument::appendSection(std::string_view section, const std::vector<std::string>& texts) {
    std::vector<std::string> all{"[" + std::string(section) + "]"};
    all.insert(all.end(), texts.begin(), texts.end());
    insertLines(lines_.size(), all);
}

bool IniDocument::set(std::string_view section, std::string_view key, std::string_view value) {
    std::string entry;
    size_t existing = std::string::npos;
    forEachLineIn(section, [&](size_t i) {
        if (existing == std::string::npos && lines_[i].kind == IniLine::Kind::Entry &&
            base::ansiEqualNoCase(lines_[i].name, key))
            existing = i;
    });
    if (existing != std::string::npos) {
        IniLine& line = lines_[existing];
        // The key keeps the spelling the file has. Spacing around '=' is not kept, so setting "Key
        // = 1" to "1" rewrites the line as "Key=1" and counts as a change; only an identical text
        // returns false.
        std::string text = line.name + "=" + std::string(value);
        if (text == line.text) return false;
        line = classify(std::move(text), std::move(line.eol));
        return true;
    }
    entry = std::string(key) + "=" + std::string(value);
    size_t header = firstHeader(section);
    if (header == std::string::npos) {
        appendSection(section, {entry});
        return true;
    }
    // Placing the entry after the last existing one leaves trailing blank lines and comments below
    // it. With the header at 0, entries at 1 and 2, a blank line at 3 and the next header at 4,
    // the new line goes to 3. Without entries it goes right under the header.
    size_t at = header + 1;
    for (size_t i = header + 1; i < lines_.size() && lines_[i].kind != IniLine::Kind::Section;
         ++i)
        if (lines_[i].kind == IniLine::Kind::Entry) at = i + 1;
    insertLines(at, {entry});
    return true;
}

// Every duplicate goes, in all parts of the section; if only the first went, the next one would
// become the key's value.
bool IniDocument::removeKey(std::string_view section, std::string_view key) {
    std::vector<size_t> doomed;
    forEachLineIn(section, [&](size_t i) {
        if (lines_[i].kind == IniLine::Kind::Entry && base::ansiEqualNoCase(lines_[i].name, key))
            doomed.push_back(i);
    });
    // Erasing from the back keeps the smaller indexes still to be erased valid.
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it)
        lines_.erase(lines_.begin() + std::ptrdiff_t(*it));
    return !doomed.empty();
}

// Takes the header of each part and everything up to the next header, comments and blank lines
// included.
bool IniDocument::removeSection(std::string_view section) {
    std::vector<IniLine> kept;
    bool inside = false, changed = false;
    for (auto& line : lines_) {
        if (line.kind == IniLine::Kind::Section) inside = base::ansiEqualNoCase(line.name, section);
        if (inside)
            changed = true;
        else
            kept.push_back(std::move(line));
    }
    lines_ = std::move(kept);
    return changed;
}

// Comments and other non-entry lines stay, below the new entries. An existing section reports a
// change even when the new lines equal the old ones.
bool IniDocument::replaceEntries(std::string_view section, const std::vector<std::string>& lines) {
    size_t header = firstHeader(section);
    if (header == std::string::npos) {
        appendSection(section, lines);
        return true;
    }
    std::vector<size_t> doomed;
    forEachLineIn(section, [&](size_t i) {
        if (lines_[i].kind == IniLine::Kind::Entry) doomed.push_back(i);
    });
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it)
        lines_.erase(lines_.begin() + std::ptrdiff_t(*it));
    // header is still right after the erasing, since the erased lines all came after the section's
    // first header.
    insertLines(header + 1, lines);
    return true;
}

}  // namespace win::ini_detail
