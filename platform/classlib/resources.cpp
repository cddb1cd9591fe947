/*
 * Keeps one process-wide table from normalised relative path to file contents, filled by
 * RegisterEmbeddedFile and read by FindEmbeddedFile and FindEmbeddedDefinition, each under the
 * same mutex. Every path passes through normalised before it touches the table, so a registration
 * and a lookup agree however the path was spelled. FindEmbeddedDefinition walks the table's
 * ".form" entries in path order and asks DefinitionClassName for the class each one names,
 * returning the first that matches. The table keeps only views, so registered contents must stay
 * alive for as long as lookups can happen.
 */
#include "platform/classlib/resources.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <mutex>

namespace {

struct EmbeddedFiles
{
    std::mutex lock;
    // Ordered by path, so when two definitions name the same class FindEmbeddedDefinition returns
    // the one whose path sorts first.
    std::map<std::string, std::string_view, std::less<>> files;
};

EmbeddedFiles &embedded()
{
    // Never destroyed: windows may read their definitions while static objects end.
    static EmbeddedFiles *files = new EmbeddedFiles;
    return *files;
}

// The path in the form the table keeps, or nothing for a path outside the program's tree.
std::optional<std::string> normalised(std::string_view path)
{
    // Lexical only, with no disk access: "a/./b" and "a//b" both give "a/b", while "a/../../x"
    // gives "../x", which the first-element test rejects; the generic string always uses '/' as
    // separator.
    const std::filesystem::path relative =
        std::filesystem::path(path).lexically_normal().relative_path();
    if (path.empty() || std::filesystem::path(path).has_root_path() || relative.empty() ||
        *relative.begin() == "..")
        return std::nullopt;
    return relative.generic_string();
}

// Compares byte by byte through std::tolower in the current C locale; the unsigned char parameters
// keep negative char values away from tolower.
bool sameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

bool isIdentifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

} // namespace

void RegisterEmbeddedFile(std::string_view Path, std::string_view Contents)
{
    const std::optional<std::string> key = normalised(Path);
    if (!key)
        throw EResourceError("Built-in file path " + std::string(Path) +
                             " is not relative to the program");
    std::lock_guard lock(embedded().lock);
    // A second registration under the same normalised path replaces the first; only the view is
    // stored, never a copy of Contents.
    embedded().files.insert_or_assign(*key, Contents);
}

std::optional<std::string_view> FindEmbeddedFile(std::string_view Path)
{
    const std::optional<std::string> key = normalised(Path);
    if (!key)
        return std::nullopt;
    // The view returned refers to the registered contents, not to the table, so it stays usable
    // after the lock is released.
    std::lock_guard lock(embedded().lock);
    const auto found = embedded().files.find(*key);
    if (found == embedded().files.end())
        return std::nullopt;
    return found->second;
}

// Only the first line that is neither blank nor a "//" comment counts. For "  OBJECT Form1:
// TForm1" it returns "TForm1", while "objects X: Y" gives an empty text because 's' continues the
// word.
std::string DefinitionClassName(std::string_view Text)
{
    std::size_t pos = 0;
    while (pos < Text.size()) {
        std::size_t end = Text.find('\n', pos);
        if (end == std::string_view::npos)
            end = Text.size();
        std::string_view line = Text.substr(pos, end - pos);
        // When the last line has no newline, end equals Text.size() and pos moves past the end,
        // which ends the loop.
        pos = end + 1;
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos || line.substr(first, 2) == "//")
            continue;
        // object Name: Class
        line = line.substr(first);
        // At least seven characters, so a character always follows "object" to test as a word
        // boundary.
        if (line.size() < 7 || !sameText(line.substr(0, 6), "object") || isIdentifierChar(line[6]))
            return {};
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return {};
        // The first colon on the line is used; when it is followed by a non-identifier character,
        // the result is an empty text.
        const std::size_t start = line.find_first_not_of(" \t", colon + 1);
        if (start == std::string_view::npos)
            return {};
        std::size_t stop = start;
        while (stop < line.size() && isIdentifierChar(line[stop]))
            ++stop;
        return std::string(line.substr(start, stop - start));
    }
    return {};
}

std::optional<TEmbeddedDefinition> FindEmbeddedDefinition(std::string_view ClassName)
{
    std::lock_guard lock(embedded().lock);
    // The lock is held for the whole scan, including each DefinitionClassName call.
    for (const auto &[path, text] : embedded().files) {
        // The suffix test is case-sensitive: "Form1.FORM" is skipped.
        if (path.size() < 5 || path.compare(path.size() - 5, 5, ".form") != 0)
            continue;
        // An empty ClassName matches the first form whose class cannot be read.
        if (sameText(DefinitionClassName(text), ClassName))
            return TEmbeddedDefinition{path, text};
    }
    return std::nullopt;
}
