/*
 * Builds TObject's class record and answers ClassName and InheritsFrom from the record of the
 * object's dynamic class. Free runs BeforeDestruction before delete, and Halt flushes all C
 * streams before exiting.
 */
#include "platform/classlib/system.h"

#include "platform/classlib/typinfo.h"

#include <cstdio>
#include <cstdlib>

TClass TObject::StaticClass()
{
    static const TClassInfo info = TClassBuilder<TObject, void>("TObject").Build();
    return &info;
}

std::string TObject::ClassName() const
{
    return ClassType()->ClassName();
}

bool TObject::InheritsFrom(TClass ancestor) const
{
    return ClassType()->InheritsFrom(ancestor);
}

void TObject::Free()
{
    BeforeDestruction();
    delete this;
}

void Halt(int ExitCode)
{
    std::fflush(nullptr);
    std::exit(ExitCode);
}
