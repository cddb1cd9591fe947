/*
 * Keeps an ordered list of text lines with index-checked access, case-insensitive search, and
 * conversion to and from text joined by CR LF. Each edit goes through Changed. Changed either
 * fires OnChange at once or, between BeginUpdate and EndUpdate, only records that something
 * changed, so EndUpdate fires it once. SetText and Assign replace the whole list through SetLines.
 */
#include "platform/classlib/stringlist.h"

#include <algorithm>
#include <cctype>

namespace {

// Lengths must match first, then bytes compare after std::tolower, so "Abc" and "aBC" match.
bool sameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

[[noreturn]] void indexError(int Index)
{
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

} // namespace

TClass TStrings::StaticClass()
{
    static const TClassInfo info = TClassBuilder<TStrings, TPersistent>("TStrings").Build();
    return &info;
}

TClass TStringList::StaticClass()
{
    static const TClassInfo info = TClassBuilder<TStringList, TStrings>("TStringList").Build();
    return &info;
}

const std::string &TStrings::Strings(int Index) const
{
    if (Index < 0 || Index >= Count())
        indexError(Index);
    return lines_[static_cast<std::size_t>(Index)];
}

void TStrings::SetStrings(int Index, const std::string &Value)
{
    if (Index < 0 || Index >= Count())
        indexError(Index);
    lines_[static_cast<std::size_t>(Index)] = Value;
    Changed();
}

int TStrings::Add(const std::string &S)
{
    lines_.push_back(S);
    Changed();
    return Count() - 1;
}

void TStrings::Insert(int Index, const std::string &S)
{
    // Index may equal Count, which appends: with 3 lines, Insert(3, s) puts s last.
    if (Index < 0 || Index > Count())
        indexError(Index);
    lines_.insert(lines_.begin() + Index, S);
    Changed();
}

void TStrings::Delete(int Index)
{
    if (Index < 0 || Index >= Count())
        indexError(Index);
    lines_.erase(lines_.begin() + Index);
    Changed();
}

void TStrings::Clear()
{
    // Clearing an already empty list leaves OnChange silent.
    if (lines_.empty())
        return;
    lines_.clear();
    Changed();
}

int TStrings::IndexOf(std::string_view S) const
{
    for (int i = 0; i < Count(); ++i)
        if (sameText(lines_[static_cast<std::size_t>(i)], S))
            return i;
    return -1;
}

std::string TStrings::Text() const
{
    std::string text;
    for (const std::string &line : lines_)
        text += line + "\r\n";
    return text;
}

void TStrings::SetText(const std::string &Value)
{
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < Value.size(); ++i) {
        const char c = Value[i];
        // A lone CR or a lone LF ends a line, so "a\n\nb" gives the lines "a", "" and "b".
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            // A CR directly followed by LF counts as one break, not two.
            if (c == '\r' && i + 1 < Value.size() && Value[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    // Trailing text with no break still forms a line, but a final break adds no empty line, so
    // "a\r\n" gives only "a". An empty Value clears the list.
    if (!line.empty())
        lines.push_back(line);
    SetLines(std::move(lines));
}

void TStrings::SetLines(std::vector<std::string> Lines)
{
    lines_ = std::move(Lines);
    Changed();
}

void TStrings::Assign(TPersistent *Source)
{
    if (auto *strings = dynamic_cast<TStrings *>(Source)) {
        // Assigning a list to itself changes nothing and fires no OnChange. Otherwise the source's
        // lines are copied into SetLines.
        if (strings != this)
            SetLines(strings->lines_);
        return;
    }
    TPersistent::Assign(Source);
}

void TStrings::BeginUpdate()
{
    ++updateCount_;
}

void TStrings::EndUpdate()
{
    // An EndUpdate with no open BeginUpdate is ignored. OnChange fires only when the outermost
    // pair closes and a change happened inside it.
    if (updateCount_ > 0 && --updateCount_ == 0 && changedDuringUpdate_) {
        changedDuringUpdate_ = false;
        Changed();
    }
}

void TStrings::Changed()
{
    if (updateCount_ > 0) {
        changedDuringUpdate_ = true;
        return;
    }
    if (OnChange)
        OnChange(this);
}
