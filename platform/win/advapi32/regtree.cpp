/*
 * Holds the in-memory registry tree and turns it into the text store file and back. Each key keeps
 * its values and sub-keys in vectors in the order they were added, and names compare without
 * regard to ASCII case, so lookups are linear scans. serializeRegistry writes a header line, then
 * for each non-empty root a "key" line with the full backslash path followed by that key's values,
 * descending depth-first, then an "end" line. parseRegistry accepts only that shape, returning
 * nullopt for anything else, and uses a per-level index so that many sibling keys still parse in
 * linear time.
 */
#include "platform/win/advapi32/regtree.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace advapi32 {

namespace {

constexpr std::string_view fileHeader = "tarvolin-registry 1";
constexpr std::string_view fileEnd = "end";
// Only values of this type with exactly four bytes go out as "dword" lines; any other size is
// written as a generic value line.
constexpr DWORD dwordType = 4; // REG_DWORD, written as a number so the file stays readable
// A key line may hold the root plus up to 512 levels, so more than 513 parts is rejected.
constexpr std::size_t maxKeyDepth = 512; // the deepest tree Windows allows

char asciiLower(char c)
{
    // Only A to Z fold; bytes above 0x7F are compared exactly.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view name)
{
    std::string out(name);
    std::transform(out.begin(), out.end(), out.begin(), asciiLower);
    return out;
}

// The pointer points into the vector and is invalidated when that vector grows.
template <typename Item> Item *findNamed(std::vector<Item> &items, std::string_view name)
{
    auto it = std::find_if(items.begin(), items.end(),
                           [name](const Item &item) { return sameName(item.name, name); });
    return it == items.end() ? nullptr : &*it;
}

// Removes the first match only; setValue and obtainSubKey reuse an existing name, so a key holds
// each name once.
template <typename Item> bool removeNamed(std::vector<Item> &items, std::string_view name)
{
    auto it = std::find_if(items.begin(), items.end(),
                           [name](const Item &item) { return sameName(item.name, name); });
    if (it == items.end())
        return false;
    items.erase(it);
    return true;
}

// Names and data are quoted; a quote, a percent sign and every byte outside printable ASCII
// become %XX, so any name or data survives a line-based file unchanged.
void appendQuoted(std::string &out, std::string_view bytes)
{
    // Uppercase digits are written because hexDigit reads back only uppercase.
    static constexpr char hex[] = "0123456789ABCDEF";
    out += '"';
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        // For example a"b becomes "a%22b", a line feed becomes %0A and 100% becomes "100%25".
        if (b >= 0x20 && b < 0x7F && c != '"' && c != '%') {
            out += c;
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0xF];
        }
    }
    out += '"';
}

int hexDigit(char c)
{
    // Lowercase hex is refused, since the writer never produces it.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Takes one quoted field from the front of rest, with the space that separates it from the
// next field.
bool takeQuoted(std::string_view &rest, std::string &out)
{
    if (rest.empty() || rest.front() != '"')
        return false;
    out.clear();
    std::size_t i = 1;
    for (; i < rest.size() && rest[i] != '"'; ++i) {
        char c = rest[i];
        auto b = static_cast<unsigned char>(c);
        if (c == '%') {
            // Both digits must be inside rest; "%4" at the end of a line is refused.
            if (i + 2 >= rest.size())
                return false;
            int high = hexDigit(rest[i + 1]);
            int low = hexDigit(rest[i + 2]);
            if (high < 0 || low < 0)
                return false;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else if (b < 0x20 || b >= 0x7F) {
            return false;
        } else {
            out += c;
        }
    }
    // No closing quote before the end of the line.
    if (i == rest.size())
        return false;
    rest.remove_prefix(i + 1);
    // After the closing quote comes either the end of the line or exactly one space and the next
    // field.
    if (!rest.empty()) {
        if (rest.front() != ' ')
            return false;
        rest.remove_prefix(1);
    }
    return true;
}

bool takeNumber(std::string_view &rest, DWORD &out)
{
    auto space = rest.find(' ');
    std::string_view word = rest.substr(0, space);
    // from_chars on an unsigned type refuses signs and leading spaces and reports overflow, so
    // "-1" and "4294967296" both fail.
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), out);
    if (word.empty() || error != std::errc() || end != word.data() + word.size())
        return false;
    // For "4 \"x\"", out becomes 4 and rest becomes "\"x\"".
    rest.remove_prefix(space == std::string_view::npos ? rest.size() : space + 1);
    return true;
}

void appendKey(std::string &out, const RegistryKey &key, const std::string &path)
{
    out += "key ";
    appendQuoted(out, path);
    out += '\n';
    for (const RegistryValue &value : key.values) {
        // The bytes are copied in host order, and parseRegistry rebuilds them the same way.
        if (value.type == dwordType && value.data.size() == sizeof(DWORD)) {
            DWORD number = 0;
            std::copy(value.data.begin(), value.data.end(), reinterpret_cast<BYTE *>(&number));
            out += "dword ";
            appendQuoted(out, value.name);
            out += ' ';
            out += std::to_string(number);
        } else {
            out += "value ";
            appendQuoted(out, value.name);
            out += ' ';
            out += std::to_string(value.type);
            out += ' ';
            appendQuoted(out, std::string_view(reinterpret_cast<const char *>(value.data.data()),
                                               value.data.size()));
        }
        out += '\n';
    }
    // Each sub-key gets its own key line even when it holds no values, so empty keys survive a
    // round trip.
    for (const RegistryKey &subKey : key.subKeys)
        appendKey(out, subKey, path + '\\' + subKey.name);
}

// The sub-keys of every key made while parsing, by lowered name, so that a file with many keys
// under one parent reads in linear time. It mirrors the tree level by level; positions in a
// parent's sub-keys stay valid because parsing only appends.
struct KeyIndex
{
    // Maps a lowered name to that key's position in its parent's sub-keys.
    std::unordered_map<std::string, std::size_t> positions;
    // Kept parallel to the parent's sub-keys: children[i] indexes the sub-keys of subKeys[i].
    std::vector<std::unique_ptr<KeyIndex>> children;
};

// A key line names its root and every level; each level must be a real name.
RegistryKey *obtainKeyOfLine(RegistryTree &tree, std::array<KeyIndex, registryRootCount> &index,
                             std::string_view path)
{
    std::vector<std::string_view> levels;
    for (std::size_t start = 0;;) {
        auto end = path.find('\\', start);
        levels.push_back(path.substr(start, end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    if (levels.size() > maxKeyDepth + 1)
        return nullptr;
    // The root must match one of the names exactly, case included.
    auto root = std::find(registryRootNames.begin(), registryRootNames.end(), levels.front());
    if (root == registryRootNames.end())
        return nullptr;
    const auto rootIndex = static_cast<std::size_t>(root - registryRootNames.begin());
    RegistryKey *key = &tree.roots[rootIndex];
    KeyIndex *known = &index[rootIndex];
    for (std::size_t i = 1; i < levels.size(); ++i) {
        if (levels[i].empty())
            return nullptr;
        // A level already seen under another case maps to the same key; "...\a" then "...\A\b"
        // puts b under a.
        auto [at, added] = known->positions.try_emplace(lowered(levels[i]), key->subKeys.size());
        if (added) {
            // The key keeps the spelling of the first line that named this level, including levels
            // only reached as parents.
            key->subKeys.emplace_back().name = levels[i];
            known->children.push_back(std::make_unique<KeyIndex>());
        }
        // Rebuilt from the index at each level, since an append may have moved the parent's
        // sub-keys.
        key = &key->subKeys[at->second];
        known = known->children[at->second].get();
    }
    return key;
}

} // namespace

const std::array<std::string_view, registryRootCount> registryRootNames = {
    "HKEY_CLASSES_ROOT",     "HKEY_CURRENT_USER",   "HKEY_LOCAL_MACHINE", "HKEY_USERS",
    "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA"};

bool sameName(std::string_view a, std::string_view b)
{
    // Different lengths never match, so folding only ever compares bytes at the same position.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiLower(x) == asciiLower(y);
           });
}

RegistryKey *RegistryKey::findSubKey(std::string_view subKeyName)
{
    return findNamed(subKeys, subKeyName);
}

RegistryKey &RegistryKey::obtainSubKey(std::string_view subKeyName, bool *created)
{
    // The returned reference points into subKeys; appending a sibling moves the others.
    RegistryKey *existing = findSubKey(subKeyName);
    if (created)
        *created = existing == nullptr;
    if (existing)
        return *existing;
    RegistryKey &added = subKeys.emplace_back();
    added.name = subKeyName;
    return added;
}

bool RegistryKey::removeSubKey(std::string_view subKeyName)
{
    return removeNamed(subKeys, subKeyName);
}

RegistryValue *RegistryKey::findValue(std::string_view valueName)
{
    return findNamed(values, valueName);
}

void RegistryKey::setValue(std::string_view valueName, DWORD type, std::vector<BYTE> data)
{
    // A matching name in another case keeps its stored spelling and gets the new type and data.
    RegistryValue *value = findValue(valueName);
    if (!value) {
        value = &values.emplace_back();
        value->name = valueName;
    }
    value->type = type;
    value->data = std::move(data);
}

bool RegistryKey::removeValue(std::string_view valueName)
{
    return removeNamed(values, valueName);
}

RegistryTree::RegistryTree()
{
    // Every root starts empty and named, so find can begin at any root.
    for (std::size_t i = 0; i < registryRootCount; ++i)
        roots[i].name = registryRootNames[i];
}

RegistryKey *RegistryTree::find(std::size_t root, const std::vector<std::string> &path)
{
    // at throws std::out_of_range for an index of registryRootCount or more; an empty path returns
    // the root itself.
    RegistryKey *key = &roots.at(root);
    for (const std::string &level : path) {
        key = key->findSubKey(level);
        if (!key)
            return nullptr;
    }
    return key;
}

std::string serializeRegistry(const RegistryTree &tree)
{
    std::string out(fileHeader);
    out += '\n';
    for (const RegistryKey &root : tree.roots) {
        // Empty roots are left out, so an empty tree writes only the header and end lines.
        if (!root.empty())
            appendKey(out, root, root.name);
    }
    out += fileEnd;
    out += '\n';
    return out;
}

std::optional<RegistryTree> parseRegistry(std::string_view text)
{
    RegistryTree tree;
    std::array<KeyIndex, registryRootCount> index;
    RegistryKey *current = nullptr;
    bool headerSeen = false;
    bool endSeen = false;
    // The writer puts every key and every value once; seeing one twice means a damaged file.
    std::unordered_set<std::string> keysSeen;
    // Holds the lowered names of the values under the current key line and is cleared at each key
    // line.
    std::unordered_set<std::string> valuesOfKey;
    std::string name;
    std::string data;
    while (!text.empty()) {
        auto newline = text.find('\n');
        if (newline == std::string_view::npos || endSeen)
            return std::nullopt; // a last line without its line feed, or text after the end
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline + 1);
        // A store edited on a system that ends lines with CR LF reads as it was written; the
        // writer never puts a raw CR in a line, so the one before the line feed is no data.
        if (line.ends_with('\r'))
            line.remove_suffix(1);

        // The first line must be exactly the header, after the trailing CR is dropped.
        if (!headerSeen) {
            if (line != fileHeader)
                return std::nullopt;
            headerSeen = true;
            continue;
        }
        if (line == fileEnd) {
            endSeen = true;
            continue;
        }
        // Every line other than the header and end is a tag, one space and fields.
        auto space = line.find(' ');
        if (space == std::string_view::npos)
            return std::nullopt;
        std::string_view tag = line.substr(0, space);
        std::string_view rest = line.substr(space + 1);
        if (tag == "key") {
            // A path repeated in another case counts as the same key and is rejected.
            if (!takeQuoted(rest, name) || !rest.empty() || !keysSeen.insert(lowered(name)).second)
                return std::nullopt;
            // A parent line may come after its children; obtainKeyOfLine then returns the key
            // already made for them.
            current = obtainKeyOfLine(tree, index, name);
            if (!current)
                return std::nullopt;
            valuesOfKey.clear();
        } else if (tag == "dword" || tag == "value") {
            RegistryValue value;
            // The default serves dword lines; value lines read their type from the file.
            value.type = dwordType;
            // A value before any key line has no key to belong to.
            if (!current || !takeQuoted(rest, value.name) ||
                !valuesOfKey.insert(lowered(value.name)).second)
                return std::nullopt;
            if (tag == "dword") {
                DWORD number = 0;
                if (!takeNumber(rest, number) || !rest.empty())
                    return std::nullopt;
                const auto *bytes = reinterpret_cast<const BYTE *>(&number);
                // The four bytes are laid down in host order, the same way appendKey read them.
                value.data.assign(bytes, bytes + sizeof number);
            } else {
                if (!takeNumber(rest, value.type) || !takeQuoted(rest, data) || !rest.empty())
                    return std::nullopt;
                value.data.assign(data.begin(), data.end());
            }
            current->values.push_back(std::move(value));
        } else {
            return std::nullopt;
        }
    }
    // A file cut off before its end line is rejected even when every line read so far was valid.
    if (!endSeen)
        return std::nullopt;
    return tree;
}

} // namespace advapi32
