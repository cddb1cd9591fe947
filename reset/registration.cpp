#include "reset/registration.h"

#include "platform/classlib/formreader.h"
#include "platform/widgets/registration.h"

// Generated at build time from reset/forms and the picture generator.
void RegisterBrundleFiles();

void RegisterBrundleClasses()
{
    RegisterBrundleFiles();
    RegisterClassLibraryClasses();
    RegisterWidgetClasses();
}
