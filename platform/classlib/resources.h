#pragma once

// Files built into the program: the stored window definitions and their pictures. A program
// registers each file once, before the first window is made, under a relative path such as
// "Form1.form" or "pictures/main-background.jpg"; the contents must outlive every lookup (the
// build embeds them as static data).

#include "platform/classlib/sysutils.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class EResourceError : public Exception
{
public:
    using Exception::Exception;
};

// Registers (or replaces) the file at Path. Paths compare as written after normalisation
// ("a/./b" and "a/b" are one path); an absolute path or one that leaves its root ("../x") raises
// EResourceError, since a built-in file lives below the program.
void RegisterEmbeddedFile(std::string_view Path, std::string_view Contents);
// The contents of the file at Path, or nothing.
std::optional<std::string_view> FindEmbeddedFile(std::string_view Path);

// A built-in stored window definition: its path and text.
struct TEmbeddedDefinition
{
    std::string Path;
    std::string_view Text;
};
// The built-in definition (a *.form file) whose window object is of class ClassName (compared
// without regard to case), or nothing.
std::optional<TEmbeddedDefinition> FindEmbeddedDefinition(std::string_view ClassName);
// The class a definition's window object names (its first "object Name: Class" line), or an
// empty text when there is none.
std::string DefinitionClassName(std::string_view Text);
