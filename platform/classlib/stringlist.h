#pragma once

// Lists of text lines: the items of list controls and the lines of a memo.

#include "platform/classlib/classes.h"

#include <string>
#include <string_view>
#include <vector>

class TStrings : public TPersistent
{
public:
    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    int Count() const { return static_cast<int>(lines_.size()); }
    // Index checked: out of range raises EListError.
    const std::string &Strings(int Index) const;
    void SetStrings(int Index, const std::string &Value);
    const std::string &operator[](int Index) const { return Strings(Index); }

    int Add(const std::string &S);
    void Insert(int Index, const std::string &S);
    void Delete(int Index);
    void Clear();
    // The first line equal to S without regard to case, or -1.
    int IndexOf(std::string_view S) const;

    // The lines, each ended by a carriage return and a line feed; setting it splits at any
    // line break.
    std::string Text() const;
    void SetText(const std::string &Value);
    // Takes the lines of another list.
    void Assign(TPersistent *Source) override;
    void SetLines(std::vector<std::string> Lines);
    const std::vector<std::string> &Lines() const { return lines_; }

    // Changes between the two calls tell OnChange once, at the end.
    void BeginUpdate();
    void EndUpdate();

    TNotifyEvent OnChange;

private:
    void Changed();

    std::vector<std::string> lines_;
    int updateCount_ = 0;
    bool changedDuringUpdate_ = false;
};

class TStringList : public TStrings
{
public:
    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }
};
